/*
 * Runs a private PostgreSQL server for as long as the object lives. The constructor finds the
 * installed programs, makes a temporary folder, initialises a password-protected cluster in it,
 * starts it on a loopback port and reads the server's PID. NewDatabase then logs in over TCP with
 * the stored port, user and password to create one more database. The destructor uses the PID to
 * stop the server and only then deletes the folder, so the server's files outlast its process.
 */
#include "postgres_server.h"

#include "child_process.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The unprivileged user a root test runs the server as: the one CI makes, else PostgreSQL's own.
const passwd* ServerUser() {
    // Null when the variable is not set, which the loop skips; a name with no account is passed
    // over in the same way.
    const char* named = std::getenv("LOADPANEL_TEST_PG_USER");
    for (const char* name : {named, "loadpanel-test", "postgres", "nobody"}) {
        if (name != nullptr) {
            // getpwnam returns storage that a later lookup may overwrite, so the result has to be
            // used before another one is made.
            if (const passwd* user = getpwnam(name)) {
                return user;
            }
        }
    }
    return nullptr;
}

// Binding to port 0, left by the zeroed address, lets the system choose a free port, and
// getsockname reads which. The socket is closed before returning, so another process can take the
// port first; the constructor's retry covers that.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    const int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Gives an empty string when the file cannot be opened, so an error message can still be built
// without a log.
std::string ReadAllOf(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::optional<std::string> PostgresServer::BinFolder() {
    std::optional<std::string> best;
    std::error_code ignored;
    // With an error code, a missing folder gives an empty range instead of an exception, and the
    // function returns nothing.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
        const fs::path bin = entry.path() / "bin";
        // Both programs must be present. Among several installations the greatest path as text
        // wins, so 16/bin is taken over 15/bin.
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && (!best || bin.string() > *best)) {
            best = bin.string();
        }
    }
    return best;
}

PostgresServer::PostgresServer() {
    const auto bin = BinFolder();
    if (!bin) {
        throw std::runtime_error("PostgreSQL's server programs are not installed");
    }
    std::string pattern = (fs::temp_directory_path() / "pg-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, hence the writable string, and creates the folder open
    // to its owner only.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    folder_ = pattern;
    std::vector<std::string> as;
    // Stays null when not root; `as` is then empty and the commands run directly as the current
    // user.
    const passwd* user = geteuid() == 0 ? ServerUser() : nullptr;
    if (geteuid() == 0) {
        if (user == nullptr) {
            throw std::runtime_error("running as root and no unprivileged user to run PostgreSQL as");
        }
        as = {"runuser", "-u", user->pw_name, "--"};
        // The server's user must reach its folder: the temporary folder, and the isolated run's own folder above it,
        // get o+x when they lack it; nothing outside them changes.
        std::vector<fs::path> way = {folder_, fs::temp_directory_path()};
        const fs::path above = fs::temp_directory_path().parent_path();
        if (above.filename().string().rfind("loadpanel-test.", 0) == 0) {
            way.push_back(above);
        }
        for (const fs::path& p : way) {
            struct stat info {};
            // Touches only folders this user owns and others cannot pass through. It has to run
            // before the chown below, after which the server's folder would no longer match the
            // owner test.
            if (stat(p.c_str(), &info) == 0 && info.st_uid == geteuid() && (info.st_mode & S_IXOTH) == 0) {
                // The mask keeps the permission bits and drops the file type. 0700 becomes 0701,
                // which lets others pass through but not list.
                chmod(p.c_str(), (info.st_mode & 07777) | S_IXOTH);
            }
        }
        if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("cannot give the server's folder to " + std::string(user->pw_name));
        }
    }
    std::random_device random;
    password_ = "pw-" + std::to_string(random()) + std::to_string(random());
    passwordFile_ = folder_ + "/password";
    // The temporary stream closes at the end of this statement, so the password is on disk before
    // initdb reads it.
    std::ofstream(passwordFile_) << password_ << "\n";
    // As root, this file belongs to root while initdb runs as another user, who has to be able to
    // read it.
    chmod(passwordFile_.c_str(), 0644);
    const std::string data = folder_ + "/data";
    // Puts the runuser prefix, if there is one, before the program, so initdb and pg_ctl run as
    // the same user and own the same files.
    auto command = [&as](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), as.begin(), as.end());
        return RunProgram(arguments, std::chrono::seconds(120));
    };
    const auto init = command({*bin + "/initdb", "-D", data, "-U", user_, "--pwfile=" + passwordFile_, "-A",
                               "scram-sha-256", "-N", "-E", "UTF8", "--locale=C"});
    if (init.exitStatus != 0) {
        throw std::runtime_error("initdb failed (the server's user must reach " + folder_ + "): " + init.output);
    }
    // At most three attempts, each with a new port, since a port found free may be taken before
    // the server binds it.
    for (int attempt = 0;; ++attempt) {
        port_ = FreeLoopbackPort();
        // PostgreSQL reads this file after postgresql.conf and the last entry of a setting wins,
        // so appending on a retry replaces the earlier port. The empty socket directory leaves TCP
        // as the only way in.
        std::ofstream(data + "/postgresql.auto.conf", std::ios::app)
            << "listen_addresses = '127.0.0.1'\nport = " << port_ << "\nunix_socket_directories = ''\nfsync = off\n";
        // -w waits until the server accepts connections, up to 60 seconds, which is within the 120
        // the command is given.
        const auto start =
            command({*bin + "/pg_ctl", "-D", data, "-l", folder_ + "/server.log", "-w", "-t", "60", "start"});
        if (start.exitStatus == 0) {
            break;
        }
        if (attempt == 2) {
            throw std::runtime_error("pg_ctl start failed: " + start.output + ReadAllOf(folder_ + "/server.log"));
        }
    }
    // The first line of postmaster.pid is the server's own PID. If nothing can be read, `pid_` is
    // 0 and the check below throws.
    std::ifstream pidFile(data + "/postmaster.pid");
    pidFile >> pid_;
    if (pid_ <= 0) {
        throw std::runtime_error("no postmaster.pid");
    }
}

PostgresServer::~PostgresServer() {
    // kill treats 0 and negative numbers as process groups, so only a positive PID may reach it.
    if (pid_ > 0) {
        kill(static_cast<pid_t>(pid_), SIGINT); // a fast shutdown
        // Signal 0 sends nothing and only tests whether the process exists; 300 waits of 100 ms
        // allow about 30 seconds.
        for (int i = 0; i < 300 && kill(static_cast<pid_t>(pid_), 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(static_cast<pid_t>(pid_), SIGKILL);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string PostgresServer::NewDatabase() {
    const std::string name = "cells_" + std::to_string(++databases_);
    {
        // The connection and the query live in this inner block because Qt requires them gone
        // before removeDatabase is called with their name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("server-admin"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port_);
        db.setDatabaseName(QStringLiteral("postgres"));
        db.setUserName(QString::fromStdString(user_));
        db.setPassword(QString::fromStdString(password_));
        if (!db.open()) {
            throw std::runtime_error("cannot reach the test server: " + db.lastError().text().toStdString());
        }
        QSqlQuery q(db);
        // CREATE DATABASE takes no bound parameters, so the name is joined in; it is a fixed
        // prefix and a counter, as in cells_1.
        if (!q.exec(QString::fromStdString("CREATE DATABASE " + name))) {
            throw std::runtime_error(q.lastError().text().toStdString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("server-admin"));
    // The address leaves the password out; a caller gets that through PasswordFile().
    return "postgresql://" + user_ + "@127.0.0.1:" + std::to_string(port_) + "/" + name;
}
