#pragma once

// The rows of an SQLite statement as text, for tests that compare a translation's rows with those
// of a query written for SQLite by hand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tsql_test {

using TRow = std::vector<std::optional<std::string>>;

// A column of the current row as text; nullopt for NULL.
inline std::optional<std::string> ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt;
}

// Every row of sql, each column as text. False, with SQLite's message in error, when the statement
// does not prepare or a step fails; rows then holds the rows read before.
inline bool ReadRows(sqlite3* db, const std::string& sql, std::vector<TRow>& rows,
                     std::string& error) {
    rows.clear();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        TRow row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            row.push_back(ColumnText(statement, i));
        }
        rows.push_back(std::move(row));
    }
    const bool done = rc == SQLITE_DONE;
    if (!done) {
        error = sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    return done;
}

// The rows of a statement that must run; a failure to run fails the test that asked.
inline std::vector<TRow> RowsOf(sqlite3* db, const std::string& sql) {
    std::vector<TRow> rows;
    std::string error;
    if (!ReadRows(db, sql, rows, error)) {
        ADD_FAILURE() << error << "\n  in: " << sql;
    }
    return rows;
}

// The column names, their declared types (which give a field its kind) and the rows of a
// statement, each value as its SQLite type and text, so that 2, 2.0 and '2' differ.
struct TTypedRows {
    std::vector<std::string> Names;
    std::vector<std::string> Declared;  // "-" for an expression column
    std::vector<std::vector<std::string>> Rows;
    bool operator==(const TTypedRows&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TTypedRows& result) {
    for (std::size_t i = 0; i < result.Names.size(); ++i) {
        out << '[' << result.Names[i] << ' ' << result.Declared[i] << ']';
    }
    for (const auto& row : result.Rows) {
        out << "\n ";
        for (const std::string& value : row) {
            out << ' ' << value;
        }
    }
    return out;
}

// The typed rows of a statement that must run; a failure to run fails the test that asked.
inline TTypedRows TypedRowsOf(sqlite3* db, const std::string& sql) {
    TTypedRows result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << "\n  in: " << sql;
        return result;
    }
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        result.Names.emplace_back(sqlite3_column_name(statement, i));
        const char* declared = sqlite3_column_decltype(statement, i);
        result.Declared.emplace_back(declared ? declared : "-");
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const int type = sqlite3_column_type(statement, i);
            const auto* text = sqlite3_column_text(statement, i);
            row.push_back(std::to_string(type) + ":" +
                          (text ? reinterpret_cast<const char*>(text) : ""));
        }
        result.Rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        ADD_FAILURE() << sqlite3_errmsg(db) << "\n  in: " << sql;
    }
    sqlite3_finalize(statement);
    return result;
}

}  // namespace tsql_test
