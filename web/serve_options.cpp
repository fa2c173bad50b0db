/*
 * Turns the arguments of serve into a ServeCommandLine or an error text. Declare builds the option
 * table, where each option's callback checks its value and writes it straight into the given line.
 * ParseServeCommandLine runs that table, maps the parser's outcome to a message and then applies
 * the rules that span several options. ServeUsage builds the same table again to print it, so help
 * and parsing share one declaration.
 */
#include "serve_options.h"

#include "arguments.h"
#include "cmdline.h"
#include "registers.h"

#include <cstdlib>
#include <memory>

namespace loadpanel::web {

namespace {

// Takes digits only, so a sign, a space or a point is refused, while 0080 reads as 80. The limit
// of 9 digits keeps the number at or below 999999999, which fits even a 32-bit long. An
// out-of-range number is still written to value, so use it only after true.
bool Whole(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// The option callbacks return this text to refuse a value; an empty string accepts it.
std::string Bad(const std::string& option, const std::string& value, const std::string& what) {
    return "bad value '" + value + "' for " + option + ": " + what;
}

// The callbacks hold a reference to line, so it must outlive the returned app.
std::unique_ptr<CLI::App> Declare(ServeCommandLine& line) {
    auto app = std::make_unique<CLI::App>("Serve a web page and an HTTP API for the modules on a line.", "serve");
    // CLI11 would otherwise throw on words it cannot match; with this it keeps them.
    app->allow_extras();
    cmdline::AddValue(*app, "--port", "DEVICE", "the serial device, or COMn", [&line](const std::string& v) {
        line.port = v;
        return std::string();
    });
    cmdline::AddValue(*app, "--address", "LIST", "the modules' addresses: 1, 1,2,3 or 1-4 (default 1)",
                      [&line](const std::string& v) {
                          const auto list = cli::ParseAddressList(v);
                          if (!list) {
                              return Bad("--address", v, "addresses 1..255, such as 1,2,3 or 1-4");
                          }
                          line.addresses = *list;
                          return std::string();
                      });
    cmdline::AddValue(*app, "--baud", "B", "the line rate (default 9600)", [&line](const std::string& v) {
        long value = 0;
        // BaudCodeOf decides which rates are allowed, with a negative code as refusal; Whole then
        // turns the same text into a number.
        if (protocol::BaudCodeOf(v) < 0 || !Whole(v, 1, 1000000, value)) {
            return Bad("--baud", v, "not a rate the module takes");
        }
        line.baud = static_cast<int>(value);
        return std::string();
    });
    cmdline::AddValue(*app, "--interval", "MS", "poll every MS milliseconds (default 500, at least 100)",
                      [&line](const std::string& v) {
                          long value = 0;
                          // The upper bound of 3600000 ms is one hour.
                          if (!Whole(v, 100, 3600000, value)) {
                              return Bad("--interval", v, "whole milliseconds from 100");
                          }
                          line.intervalMs = static_cast<int>(value);
                          return std::string();
                      });
    cmdline::AddValue(
        *app, "--http", "[ADDR:]PORT", "listen there (default address 127.0.0.1)", [&line](const std::string& v) {
            // Parsed into a local first, so line.address is set only when the whole value is good.
            QHostAddress address;
            if (!ParseListen(v, address, line.httpPort)) {
                return Bad("--http", v, "a port 0..65535 (0: any free one), with an address before it if wanted");
            }
            line.address = address;
            return std::string();
        });
    cmdline::AddValue(*app, "--folder", "DIR", "where the logs go (default: the current folder)",
                      [&line](const std::string& v) {
                          line.folder = v;
                          return std::string();
                      });
    cmdline::AddFlag(*app, "--require-token", "every request needs the token, even on loopback",
                     [&line](const std::string&) {
                         line.requireToken = true;
                         return std::string();
                     });
    cmdline::AddFlag(*app, "--new-token", "write a new token (the old one stops working)", [&line](const std::string&) {
        // Setting this lifts the need for --port and --http, as long as both are left out.
        line.newToken = true;
        return std::string();
    });
    cmdline::AddValue(*app, "--cert", "FILE", "TLS certificate (PEM), with --key", [&line](const std::string& v) {
        line.cert = v;
        return std::string();
    });
    cmdline::AddValue(*app, "--key", "FILE", "TLS private key (PEM), with --cert", [&line](const std::string& v) {
        line.key = v;
        return std::string();
    });
    cmdline::AddValue(*app, "--max-clients", "N", "connections at once (default 64)", [&line](const std::string& v) {
        long value = 0;
        if (!Whole(v, 1, 10000, value)) {
            return Bad("--max-clients", v, "a whole number from 1 to 10000");
        }
        line.maxClients = static_cast<int>(value);
        return std::string();
    });
    cmdline::AddValue(*app, "--stream-buffer", "KIB",
                      "a stream client with more than KIB KiB unsent is closed (default 1024)",
                      [&line](const std::string& v) {
                          long value = 0;
                          // The upper bound of 65536 KiB is 64 MiB.
                          if (!Whole(v, 16, 65536, value)) {
                              return Bad("--stream-buffer", v, "whole KiB from 16 to 65536");
                          }
                          line.streamBufferKib = static_cast<int>(value);
                          return std::string();
                      });
    return app;
}

} // namespace

bool ParseListen(const std::string& text, QHostAddress& address, int& port) {
    std::string host = "127.0.0.1";
    std::string number = text;
    // The last colon is the one before the port, since those of a bracketed IPv6 address come
    // earlier. For [::1] without a port it falls inside the brackets, leaving the host as [: which
    // is refused below.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        number = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        } else if (host.find(':') != std::string::npos) {
            return false; // an IPv6 address goes in brackets
        }
    }
    long value = 0;
    // The address must be a literal one: setAddress looks up no names, so localhost:8080 is
    // refused.
    if (!Whole(number, 0, 65535, value) || !address.setAddress(QString::fromStdString(host))) {
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

// The caller must look at help and error before the other fields, because callbacks that ran ahead
// of a fault have already written theirs.
ServeCommandLine ParseServeCommandLine(const std::vector<std::string>& arguments) {
    ServeCommandLine line;
    const std::unique_ptr<CLI::App> app = Declare(line);
    const cmdline::Outcome outcome = cmdline::Parse(*app, arguments);
    using Kind = cmdline::Outcome::Kind;
    // Help and every fault return at once, so the checks below see only a line whose options were
    // all accepted.
    switch (outcome.kind) {
    case Kind::Parsed:
        break;
    case Kind::Help:
        line.help = true;
        return line;
    case Kind::UnknownOption:
        line.error = "unknown option " + outcome.name;
        return line;
    case Kind::UnexpectedArgument:
        line.error = "unexpected argument " + outcome.name;
        return line;
    case Kind::MissingValue:
        line.error = "option " + outcome.name + " needs a value";
        return line;
    case Kind::FlagValue:
        line.error = "option " + outcome.name + " takes no value";
        return line;
    case Kind::BadValue:
        line.error = outcome.message;
        return line;
    }
    // The first broken rule gives the message. With --new-token the two middle checks are skipped,
    // and the last one still refuses --port without --http or the reverse. A negative httpPort
    // means that --http was not given, which leaves 0 free to ask for any port.
    if (line.cert.empty() != line.key.empty()) {
        line.error = "--cert and --key go together";
    } else if (!line.newToken && line.port.empty()) {
        line.error = "serve needs --port DEVICE";
    } else if (!line.newToken && line.httpPort < 0) {
        line.error = "serve needs --http [ADDR:]PORT";
    } else if (line.port.empty() != (line.httpPort < 0)) {
        line.error = "serve needs both --port and --http";
    }
    return line;
}

std::string ServeUsage() {
    // Only gives the callbacks something to refer to; nothing is parsed here, so they do not run.
    ServeCommandLine unused;
    const std::unique_ptr<CLI::App> app = Declare(unused);
    return "Usage: loadctl serve --port DEVICE [--address LIST] --http [ADDR:]PORT [--folder DIR]\n"
           "                     [--require-token] [--new-token] [--cert FILE --key FILE] [--max-clients N]\n"
           "                     [--stream-buffer KIB]\n"
           "       loadctl serve --new-token\n" +
           app->get_description() + "\n\n" + cmdline::OptionList(*app, 22) +
           "\nOn loopback alone reading needs no token; on any other address, or with --require-token, every\n"
           "request does. Commands always need it. The token is kept in ~/.local/state/loadpanel/token (mode\n"
           "0600); send it as 'Authorization: Bearer TOKEN' or log in at /login. The API: docs/api.md.\n";
}

} // namespace loadpanel::web
