#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace report::demo {

struct TDemoOptions {
    int Breakers = 300;
    int Years = 5;  // of operations and readings, ending with the year 1403
    std::uint64_t Seed = 1;
};

// The schema of every object that the report reads (tables and the Get_ActivePost view), and
// the indexes that make its per-row sub-queries cheap.
std::string_view DemoSchemaSql();
std::string_view DemoIndexesSql();

// Runs the schema on an empty database. Throws std::runtime_error with SQLite's message.
void CreateDemoSchema(sqlite3* db);
void CreateDemoIndexes(sqlite3* db);

// Fills a database that has the schema with a generated substation.
void FillDemoDatabase(sqlite3* db, const TDemoOptions& options);

// Writes a complete demo database file: to a temporary file of a unique name beside it, then
// renamed over path. A folder or a device as path is refused; on any failure nothing is left.
void WriteDemoDatabase(const std::string& path, const TDemoOptions& options);

// The per-user hive (bytes of a .reg file) whose connection settings open the database file with
// the SQLite provider, and the same written to a file (temporary file, then renamed; a new file
// gets mode 0600).
std::string DemoHiveText(const std::string& databasePath);
void WriteDemoHive(const std::string& hivePath, const std::string& databasePath);

}  // namespace report::demo
