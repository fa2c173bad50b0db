#pragma once
// Where a library is: an SQLite file, or a PostgreSQL database named by a postgresql:// address.

#include <optional>
#include <string>
#include <vector>

namespace loadpanel::cells {

struct Location {
    bool postgres = false;
    std::string file; // SQLite
    std::string user, host, database;
    int port = 5432;
    // libpq's own connection options from the address's query (sslmode, sslrootcert ...), passed through.
    std::vector<std::pair<std::string, std::string>> options;
    std::string passwordFile; // empty: libpq finds one itself (PGPASSFILE, ~/.pgpass)
};

// The default file: cells.sqlite in the data folder.
std::string DefaultLibraryFile();

// A file path or a postgresql:// address. An address with a password in it is refused: it would be seen in the
// process list and the shell's history.
std::optional<Location> ParseLocation(const std::string& text, const std::string& passwordFile, std::string& error);

// For messages: never a password.
std::string LocationText(const Location& location);

} // namespace loadpanel::cells
