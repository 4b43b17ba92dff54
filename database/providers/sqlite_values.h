#pragma once

#include "database/field.h"
#include "database/tsql/catalog.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace database {

// How a SQLite result column becomes a field: the same for a statement read whole and for one
// read in pieces.

// A result column's name and its declared type in upper case (empty for an expression column).
struct TColumnDeclaration {
    std::string Name;
    std::string DeclaredType;
};

TColumnDeclaration DeclarationOf(sqlite3_stmt* statement, int column);

// The field of a result column: its kind from the declared type, else from the translator's
// static type of the column (null: none known), else from the storage class of the column's
// value in the first row (SQLITE_NULL when there is no row).
TField ColumnField(const TColumnDeclaration& column, const tsql::TColumnInfo* staticColumn,
                   int firstStorage);

// Reads a value into a field of the kind the field has.
void ReadValue(sqlite3_value* value, TField& field);

// The first column of a statement's first row as text (a pragma's answer, a count); empty when
// the statement fails or gives no row.
std::string FirstValueText(sqlite3* db, const char* sql);

}  // namespace database
