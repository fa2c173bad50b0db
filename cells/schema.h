#pragma once
// The library's numbered schema migrations.

#include <string>
#include <vector>

namespace loadpanel::cells {

enum class Dialect { kSqlite, kPostgres };

// The newest schema this program knows.
int LatestSchema();

// The statements that bring a library of version `to` − 1 to `to`.
std::vector<std::string> MigrationSteps(int to, Dialect dialect);

} // namespace loadpanel::cells
