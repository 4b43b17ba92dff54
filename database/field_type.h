#pragma once

namespace database {

// The kind of a column, as a query reports it before any row is read.
enum class TFieldType {
    FtUnknown,
    FtString,      // narrow text (CHAR, VARCHAR)
    FtWideString,  // UTF-16 text (NCHAR, NVARCHAR, SQLite TEXT)
    FtMemo,        // long narrow text (TEXT, VARCHAR(MAX))
    FtWideMemo,    // long UTF-16 text (NTEXT, NVARCHAR(MAX))
    FtSmallint,
    FtInteger,
    FtLargeint,
    FtFloat,
    FtBCD,       // exact decimal (DECIMAL, NUMERIC); the exact digits are kept as text
    FtCurrency,  // MONEY, SMALLMONEY
    FtDate,
    FtTime,
    FtDateTime,
    FtBoolean,
    FtBytes,
    FtGuid,
};

// Whether values of the kind are texts, whole numbers and so on; used by consumers that only care
// about the family.
bool IsTextType(TFieldType type);
bool IsIntegerType(TFieldType type);
bool IsFloatType(TFieldType type);  // FtFloat, FtBCD, FtCurrency
bool IsDateTimeType(TFieldType type);

const char* FieldTypeName(TFieldType type);

}  // namespace database
