// loadctl-serve: loadctl serve, a program of its own so that only it loads the network and WebSocket libraries.
#include "access.h"
#include "exit_status.h"
#include "http_server.h"
#include "interrupt.h"
#include "serve_options.h"
#include "serve_session.h"
#include "token_file.h"
#include "watch_workbook.h"
#include "web_api.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <csignal>
#include <iostream>
#include <memory>

using namespace loadpanel;

namespace {

// Fills tls from the two PEM files, or prints the reason and returns false with tls untouched.
bool TlsFrom(const web::ServeCommandLine& line, QSslConfiguration& tls) {
    QFile cert(QString::fromStdString(line.cert));
    QFile key(QString::fromStdString(line.key));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        // The key is tried only after the certificate has opened, so an open certificate means the
        // key file failed.
        std::cerr << "loadctl: cannot read " << (cert.isOpen() ? line.key : line.cert) << "\n";
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(cert.readAll(), QSsl::Pem);
    const QByteArray keyBytes = key.readAll();
    // QSslKey must be told the algorithm, so RSA is tried first and EC second; a key that neither
    // reads stays null and is refused below.
    QSslKey privateKey(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (privateKey.isNull()) {
        privateKey = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
    }
    if (chain.isEmpty() || privateKey.isNull()) {
        std::cerr << "loadctl: " << (chain.isEmpty() ? line.cert : line.key) << " is not a PEM "
                  << (chain.isEmpty() ? "certificate" : "private key") << "\n";
        return false;
    }
    tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(privateKey);
    // Clients are not asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return true;
}

} // namespace

// The command line, the token and the TLS files are checked before the session starts, so a
// mistake in them ends the program with nothing to undo.
int main(int argc, char** argv) {
    // Must be set before QCoreApplication, which picks its event dispatcher when constructed. A
    // value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    // Otherwise writing to a pipe or socket whose other end has closed could kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The leading word may be given or left out; both forms parse alike.
    if (!arguments.empty() && arguments.front() == "serve") {
        arguments.erase(arguments.begin());
    }
    const web::ServeCommandLine line = web::ParseServeCommandLine(arguments);
    if (line.help) {
        std::cout << web::ServeUsage();
        return cli::kExitOk;
    }
    if (!line.error.empty()) {
        std::cerr << "loadctl: " << line.error << "\nTry 'loadctl serve --help'.\n";
        return cli::kExitUsage;
    }
    const web::TokenFile token = web::LoadToken(web::DefaultTokenPath(), line.newToken);
    if (token.token.isEmpty()) {
        std::cerr << "loadctl: " << token.problem.toStdString() << "\n";
        return cli::kExitUsage;
    }
    if (token.made) {
        std::cerr << "loadctl: a new token is in " << token.path.toStdString() << "\n";
    }
    // The parser lets an empty port through only with --new-token and no --http, so the work is
    // done once the token is loaded.
    if (line.port.empty()) {
        return cli::kExitOk;
    }
    QSslConfiguration tls;
    if (!line.cert.empty() && !TlsFrom(line, tls)) {
        return cli::kExitUsage;
    }
    const QHostAddress address = line.address.value_or(QHostAddress(QHostAddress::LocalHost));

    web::ServeOptions options;
    options.port = line.port;
    options.addresses = line.addresses;
    options.baud = line.baud;
    options.timeoutMs = line.timeoutMs;
    options.retries = line.retries;
    options.intervalMs = line.intervalMs;
    options.folder = line.folder;
    options.openWorkbook = cli::OpenWatchWorkbook;
    // The session, the API and the server are declared in this order because each refers to the
    // one before; they are destroyed in reverse, the server first.
    web::ServeSession session(options);

    web::AccessRules rules;
    rules.readingOpen = web::ReadingOpen(address, line.requireToken);
    rules.token = token.token;
    rules.tls = !line.cert.empty();
    web::WebApi api(session, rules);
    // KiB to bytes in 64 bits: 1024 becomes 1048576.
    api.SetStreamBuffer(qint64{line.streamBufferKib} * 1024);
    web::HttpServer server(
        [&api](const web::HttpRequest& r, web::HttpServer::Respond respond) { api.Handle(r, std::move(respond)); },
        [&api](const web::HttpRequest& r) { return api.CheckUpgrade(r); }, line.maxClients);
    // Connected before Listen because the receiver of webSocket owns the socket.
    QObject::connect(&server, &web::HttpServer::webSocket, &api, &web::WebApi::Adopt);

    // Started before the server listens, so a device problem ends the program before a client can
    // connect.
    if (const QString problem = session.Start(std::cerr); !problem.isEmpty()) {
        std::cerr << "loadctl: " << problem.toStdString() << "\n";
        session.Stop(std::cerr);
        // The exit status hangs on the wording: a problem beginning with this phrase gives the
        // usage status, any other the port status.
        return problem.startsWith(QLatin1String("bad value")) ? cli::kExitUsage : cli::kExitPort;
    }
    if (const QString problem = server.Listen(address, static_cast<quint16>(line.httpPort), rules.tls ? &tls : nullptr);
        !problem.isEmpty()) {
        std::cerr << "loadctl: cannot listen on " << address.toString().toStdString() << ":" << line.httpPort << ": "
                  << problem.toStdString() << "\n";
        session.Stop(std::cerr);
        return cli::kExitUsage;
    }
    // An IPv6 address needs brackets to set its colons apart from the port's, as in [::1]:8080.
    const QString host =
        address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]" : address.toString();
    std::cerr << "loadctl: serving " << (rules.tls ? "https" : "http") << "://" << host.toStdString() << ":"
              << server.Port() << "/ for " << line.port << (rules.readingOpen ? "" : "; every request needs the token")
              << "; the token is in " << token.path.toStdString() << "\n";
    std::cerr.flush();

    int status = cli::kExitOk;
    cli::Interrupt& interrupt = cli::Interrupt::Install();
    // A running test ends as its stop does (output off, its files and report written) before the program does.
    QObject::connect(&interrupt, &cli::Interrupt::requested, &app,
                     [&] { session.EndTests([&] { QCoreApplication::exit(interrupt.ExitStatus()); }); });
    // This path leaves the event loop without EndTests; session.Stop below still runs.
    QObject::connect(&session, &web::ServeSession::portLost, &app, [&] {
        std::cerr << "loadctl: the device " << line.port << " went away\n";
        QCoreApplication::exit(cli::kExitPort);
    });
    status = QCoreApplication::exec();
    // Stop is the first operand so that it runs whatever the status is. Its failure changes the
    // status only when that was still kExitOk, so a lost port keeps kExitPort.
    if (!session.Stop(std::cerr) && status == cli::kExitOk) {
        status = cli::kExitFiles;
    }
    return status;
}
