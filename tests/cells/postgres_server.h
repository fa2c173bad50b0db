#pragma once
// A PostgreSQL server of the test's own: initdb and pg_ctl in a temporary folder, on a loopback port, run as an
// unprivileged user when the tests run as root (initdb refuses root). Stopped by its PID.

#include <optional>
#include <string>

class PostgresServer {
public:
    // The folder with initdb and pg_ctl, or nothing when the server is not installed.
    static std::optional<std::string> BinFolder();

    // Throws std::runtime_error with the server's log when it does not start.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& PasswordFile() const { return passwordFile_; }
    // A new empty database, and its postgresql:// address.
    std::string NewDatabase();

private:
    std::string folder_;
    std::string passwordFile_;
    std::string user_ = "loadpanel";
    std::string password_;
    int port_ = 0;
    long pid_ = 0;
    int databases_ = 0;
};
