/*
 * Turns what SQLite reports about a result column, and the values in it, into the provider's typed
 * fields. A column's kind is settled once, before rows are handed out: the declaration is read
 * first, then matched against known type names, with the translator's type and the first value's
 * storage as fallbacks. That kind then steers how each cell is converted, together with the
 * storage class of the cell itself, because SQLite lets one column hold values of different
 * classes. The functions keep no state between calls. A small helper apart from this path reads a
 * single value for the session's own checks.
 */
#include "database/providers/sqlite_values.h"

#include "database/date_time_text.h"
#include "runtime/unicode.h"

#include <sqlite3.h>

namespace database {

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The text call comes first because it may convert the value to UTF-16, and the byte count must
// describe the converted form. Bytes are halved into code units: "abc" is 6 bytes, so 3 units. A
// number is rendered as text by SQLite, and a null pointer gives an empty string.
std::u16string ValueText(sqlite3_value* value) {
    const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(value));
    const int bytes = sqlite3_value_bytes16(value);
    return text ? std::u16string(text, static_cast<std::size_t>(bytes) / 2) : std::u16string();
}

// Two digits per byte, high half first: byte 0x4F gives "4F". An empty blob may come back as a
// null pointer, which is never read since the size is then 0.
std::u16string ValueHex(sqlite3_value* value) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    const auto* data = static_cast<const unsigned char*>(sqlite3_value_blob(value));
    const int size = sqlite3_value_bytes(value);
    std::u16string out;
    out.reserve(static_cast<std::size_t>(size) * 2);
    for (int k = 0; k < size; ++k) {
        out.push_back(digits[data[k] >> 4]);
        out.push_back(digits[data[k] & 15]);
    }
    return out;
}

// The declared type decides the kind; SQL Server's type names are understood as well, since the
// same schema is written for both databases.
TFieldType KindFromDeclaredType(const std::string& declared) {
    // Expects capitals, as DeclarationOf delivers them. Length and precision are cut off: "DECIMAL
    // (10,2)" becomes "DECIMAL " and then, without the blank, "DECIMAL". Without a parenthesis the
    // whole text is kept.
    std::string base = declared.substr(0, declared.find('('));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    // Looked up in the full declaration, since base has already lost the "(MAX)".
    const bool max = declared.find("MAX") != std::string::npos;
    if (base == "BIT" || base == "BOOL" || base == "BOOLEAN")
        return TFieldType::FtBoolean;
    if (base == "SMALLINT" || base == "TINYINT" || base == "INT2")
        return TFieldType::FtSmallint;
    if (base == "INT" || base == "MEDIUMINT" || base == "INT4")
        return TFieldType::FtInteger;
    // Must follow the exact names above, because SMALLINT and TINYINT contain INT too.
    if (base.find("INT") != std::string::npos)
        return TFieldType::FtLargeint;  // INTEGER, BIGINT: SQLite integers are 64-bit
    if (base == "MONEY" || base == "SMALLMONEY")
        return TFieldType::FtCurrency;
    if (base == "DECIMAL" || base == "NUMERIC")
        return TFieldType::FtBCD;
    if (base == "DATE")
        return TFieldType::FtDate;
    if (base == "TIME")
        return TFieldType::FtTime;
    // The prefix also takes in names such as DATETIME2; plain DATE was matched exactly before.
    if (StartsWith(base, "DATETIME") || base == "SMALLDATETIME" || base == "TIMESTAMP")
        return TFieldType::FtDateTime;
    if (base == "UNIQUEIDENTIFIER")
        return TFieldType::FtGuid;
    if (base == "NTEXT" || ((base == "NVARCHAR" || base == "NATIONAL CHARACTER VARYING") && max))
        return TFieldType::FtWideMemo;
    if (base == "NCHAR" || base == "NVARCHAR" || StartsWith(base, "NATIONAL"))
        return TFieldType::FtWideString;
    if (base == "VARCHAR" && max)
        return TFieldType::FtMemo;
    if (base == "CLOB")
        return TFieldType::FtMemo;
    // A catch-all that has to stay below the national and MAX cases: NVARCHAR also contains CHAR
    // and would lose its wide kind here.
    if (base.find("CHAR") != std::string::npos)
        return TFieldType::FtString;
    if (base.find("TEXT") != std::string::npos)
        return TFieldType::FtWideString;
    if (base.find("BLOB") != std::string::npos || base.find("BINARY") != std::string::npos ||
        base == "IMAGE")
        return TFieldType::FtBytes;
    if (base.find("REAL") != std::string::npos || base.find("FLOA") != std::string::npos ||
        base.find("DOUB") != std::string::npos)
        return TFieldType::FtFloat;
    return TFieldType::FtUnknown;
}

TFieldType KindFromStorage(int storage) {
    switch (storage) {
        case SQLITE_INTEGER:
            return TFieldType::FtLargeint;
        case SQLITE_FLOAT:
            return TFieldType::FtFloat;
        case SQLITE_BLOB:
            return TFieldType::FtBytes;
        // Covers text and also NULL, which the cursor passes when there is no first row.
        default:
            return TFieldType::FtWideString;
    }
}

TFieldType KindFromStaticType(tsql::TValueType type) {
    switch (type) {
        case tsql::TValueType::VtInteger:
            return TFieldType::FtLargeint;
        case tsql::TValueType::VtNumber:
            return TFieldType::FtFloat;
        case tsql::TValueType::VtText:
            return TFieldType::FtWideString;
        case tsql::TValueType::VtDateTime:
            return TFieldType::FtDateTime;
        default:
            return TFieldType::FtUnknown;
    }
}

}  // namespace

TColumnDeclaration DeclarationOf(sqlite3_stmt* statement, int column) {
    const char* name = sqlite3_column_name(statement, column);
    const char* declared = sqlite3_column_decltype(statement, column);
    // The declared type is null for an expression; the empty string it becomes matches no type
    // name, so ColumnField goes on to its fallbacks.
    return {name ? name : "", runtime::AsciiUpperCase(declared ? declared : "")};
}

TField ColumnField(const TColumnDeclaration& column, const tsql::TColumnInfo* staticColumn,
                   int firstStorage) {
    TFieldType kind = KindFromDeclaredType(column.DeclaredType);
    // An expression column has no declared type; the translator's static type of the column (a
    // count is an integer even when its first value is NULL) comes next.
    if (kind == TFieldType::FtUnknown && staticColumn != nullptr)
        kind = KindFromStaticType(staticColumn->Type);
    if (kind == TFieldType::FtUnknown)
        kind = KindFromStorage(firstStorage);
    return TField(runtime::Utf8ToUtf16(column.Name), kind);
}

void ReadValue(sqlite3_value* value, TField& field) {
    // Taken before any conversion, since SQLite leaves the reported type undefined once a value
    // has been converted.
    const int storage = sqlite3_value_type(value);
    if (storage == SQLITE_NULL) {
        field.SetNull();
        return;
    }
    const TFieldType kind = field.DataType();
    // Either condition is enough: a blob in a text column is shown as hex, and so is a non-blob in
    // a bytes column, where the integer 12 is first turned into the text "12" and gives "3132".
    if (kind == TFieldType::FtBytes || storage == SQLITE_BLOB) {
        field.SetText(ValueHex(value));
        return;
    }
    if (IsTextType(kind)) {
        field.SetText(ValueText(value));
        return;
    }
    if (IsDateTimeType(kind)) {
        if (storage == SQLITE_TEXT) {
            std::u16string text = ValueText(value);
            TDateTime value = 0;
            if (TryParseDateTimeText(text, value))
                field.SetDateTime(value);
            else
                field.SetText(std::move(text));  // read as text; AsDateTime reports it
        } else {
            field.SetDateTime(sqlite3_value_double(value));
        }
        return;
    }
    if (kind == TFieldType::FtBoolean && storage == SQLITE_INTEGER) {
        field.SetBoolean(sqlite3_value_int64(value) != 0);
        return;
    }
    // From here the storage class picks the setter, not the column's kind, so text found in a
    // numeric or boolean column is kept as text.
    switch (storage) {
        case SQLITE_INTEGER:
            field.SetInteger(sqlite3_value_int64(value));
            break;
        case SQLITE_FLOAT:
            field.SetFloat(sqlite3_value_double(value));
            break;
        default:
            field.SetText(ValueText(value));
            break;
    }
}

// A failed prepare, a result without rows and a NULL all give an empty string, so callers cannot
// tell them apart.
std::string FirstValueText(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const auto* value = sqlite3_column_text(statement, 0);
        // Copied before the statement is finalized, which frees the memory value points to.
        text = value ? reinterpret_cast<const char*>(value) : "";
    }
    sqlite3_finalize(statement);
    return text;
}

}  // namespace database
