/*
 * Turns the command line into a PanelCommandLine and produces the help and version texts. Declare
 * builds the one option table used for both parsing and help, so the options listed are the
 * options parsed. While parsing, the callbacks write straight into the line being filled; the kind
 * of outcome then decides whether that line is returned or a new one that carries a refusal. A
 * callback returns an empty text when it accepts a value, else the reason.
 */
#include "options.h"

#include "cmdline.h"

#include <memory>
#include <string>

namespace loadpanel::app {

using cmdline::Outcome;
using serial::ParsePortMapping;
using serial::PortMapping;

namespace {

const QString kLangChoices = QStringLiteral("zh (Chinese, the default) and en (English)");

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// loadpanel's options, each writing into line; showVersion is set by --version.
std::unique_ptr<CLI::App> Declare(PanelCommandLine& line, bool& showVersion) {
    // The callbacks below keep references to line and showVersion, so both must outlive the
    // returned app.
    auto app = std::make_unique<CLI::App>(
        "Control panel for a 30 W DC electronic load module (Modbus RTU over a serial line).", "loadpanel");
    // Keeps CLI11 from raising its own error over arguments it does not know;
    // ParsePanelCommandLine words those refusals.
    app->allow_extras();
    cmdline::AddFlag(*app, "--demo",
                     "run against the built-in simulated module on COM1\n(it takes COM1 over from any --port COM1=...)",
                     [&line](const std::string&) {
                         line.demo = true;
                         return std::string();
                     });
    cmdline::AddValue(*app, "--port", "COMn=DEVICE",
                      "open DEVICE when COMn is chosen (repeatable), for example\n"
                      "--port COM1=/dev/serial/by-id/usb-...-port0",
                      [&line](const std::string& text) {
                          const PortMapping mapping = ParsePortMapping(QString::fromStdString(text));
                          if (!mapping.ok) {
                              return Utf8(QStringLiteral("bad --port value: %1").arg(mapping.error));
                          }
                          line.ports.append(mapping);
                          return std::string();
                      });
    cmdline::AddValue(
        *app, "--lang", "zh|en",
        "the window's language: zh Chinese (the default) or en English;\n"
        "without it, the one last chosen on the Language menu",
        [&line](const std::string& text) {
            const QString code = QString::fromStdString(text);
            line.language = i18n::LanguageOfCode(code);
            // An unknown code leaves language empty, the same state as no --lang at all, so it
            // must be refused here or the mistake would pass unnoticed.
            if (!line.language) {
                return Utf8(QStringLiteral("bad --lang value \"%1\"; the choices are %2").arg(code, kLangChoices));
            }
            return std::string();
        });
    // Declared again here, so that it comes last but one in the list.
    app->set_help_flag("-h,--help", "show this text and exit");
    cmdline::AddFlag(*app, "--version", "show the version and exit", [&showVersion](const std::string&) {
        showVersion = true;
        return std::string();
    });
    return app;
}

// Starts from a fresh line, so settings already gathered from good options are dropped and only
// the action and the reason go out.
PanelCommandLine Refused(const QString& why) {
    PanelCommandLine line;
    line.action = PanelCommandLine::Action::Refuse;
    line.error = why;
    return line;
}

} // namespace

PanelCommandLine ParsePanelCommandLine(const QStringList& arguments) {
    PanelCommandLine line;
    bool showVersion = false;
    const std::unique_ptr<CLI::App> app = Declare(line, showVersion);
    std::vector<std::string> texts;
    for (const QString& argument : arguments)
        texts.push_back(Utf8(argument));
    const Outcome outcome = cmdline::Parse(*app, texts);
    const QString name = QString::fromStdString(outcome.name);
    switch (outcome.kind) {
    case Outcome::Kind::Parsed:
        // showVersion counts only when the whole line parsed, so an error or a help outcome takes
        // precedence over --version.
        if (showVersion)
            line.action = PanelCommandLine::Action::ShowVersion;
        return line;
    case Outcome::Kind::Help:
        line.action = PanelCommandLine::Action::ShowHelp;
        return line;
    case Outcome::Kind::UnknownOption:
        return Refused(QStringLiteral("unknown option \"%1\"").arg(name));
    case Outcome::Kind::UnexpectedArgument:
        return Refused(QStringLiteral("unexpected argument \"%1\"").arg(name));
    case Outcome::Kind::MissingValue:
        // Only --lang and --port take a value, so a name other than --lang is --port and gets the
        // COMn=DEVICE wording. Another option with a value would need its own branch here.
        if (name == QLatin1String("--lang"))
            return Refused(QStringLiteral("option --lang needs a value; the choices are %1").arg(kLangChoices));
        return Refused(QStringLiteral("option %1 needs a value COMn=DEVICE").arg(name));
    case Outcome::Kind::FlagValue:
        return Refused(
            QStringLiteral("option %1 takes no value, got \"%2\"").arg(name, QString::fromStdString(outcome.value)));
    case Outcome::Kind::BadValue:
        return Refused(QString::fromStdString(outcome.message));
    }
    return line;
}

QString UsageText() {
    // Help needs the option table but parses nothing, so these two only give the callbacks
    // something to refer to.
    PanelCommandLine unused;
    bool showVersion = false;
    const std::unique_ptr<CLI::App> app = Declare(unused, showVersion);
    // Both texts go in through one arg call, so a "%2" inside the description would not be taken
    // for a marker.
    return QStringLiteral("Usage: loadpanel [--demo] [--port COMn=DEVICE]... [--lang zh|en]\n%1\n\n%2\n"
                          "Without --port, COMn opens /dev/ttyUSB<n-1> on Linux and COMn on Windows.\n"
                          "The chosen port and baud rate are kept in com.txt in the current folder; the\n"
                          "language chosen on the menu in ~/.config/loadpanel/loadpanel.conf.\n")
        .arg(QString::fromStdString(app->get_description()), QString::fromStdString(cmdline::OptionList(*app, 23)));
}

QString VersionText() {
    return QStringLiteral("loadpanel %1\n").arg(QStringLiteral(LOADPANEL_VERSION));
}

} // namespace loadpanel::app
