/*
 * Sorts column kinds into families and gives them printable names, each answer depending on the
 * argument alone. The four families do not overlap, and FtUnknown, FtBoolean and FtBytes belong to
 * none, so a caller that tries them in turn needs a path for those three.
 */
#include "database/field_type.h"

namespace database {

bool IsTextType(TFieldType type) {
    switch (type) {
        case TFieldType::FtString:
        case TFieldType::FtWideString:
        case TFieldType::FtMemo:
        case TFieldType::FtWideMemo:
        // GUIDs count as text here, though they have a kind of their own.
        case TFieldType::FtGuid:
            return true;
        // A kind newly added to the enum lands here and is no text until it is listed above.
        default:
            return false;
    }
}

bool IsIntegerType(TFieldType type) {
    return type == TFieldType::FtSmallint || type == TFieldType::FtInteger ||
           type == TFieldType::FtLargeint;
}

bool IsFloatType(TFieldType type) {
    // The family follows the declared kind, not the storage: an FtBCD value is kept as text, and
    // TField::AsFloat has to parse it.
    return type == TFieldType::FtFloat || type == TFieldType::FtBCD ||
           type == TFieldType::FtCurrency;
}

bool IsDateTimeType(TFieldType type) {
    return type == TFieldType::FtDate || type == TFieldType::FtTime ||
           type == TFieldType::FtDateTime;
}

const char* FieldTypeName(TFieldType type) {
    switch (type) {
        case TFieldType::FtUnknown:
            return "Unknown";
        case TFieldType::FtString:
            return "String";
        case TFieldType::FtWideString:
            return "WideString";
        case TFieldType::FtMemo:
            return "Memo";
        case TFieldType::FtWideMemo:
            return "WideMemo";
        case TFieldType::FtSmallint:
            return "Smallint";
        case TFieldType::FtInteger:
            return "Integer";
        case TFieldType::FtLargeint:
            return "Largeint";
        case TFieldType::FtFloat:
            return "Float";
        case TFieldType::FtBCD:
            return "BCD";
        case TFieldType::FtCurrency:
            return "Currency";
        case TFieldType::FtDate:
            return "Date";
        case TFieldType::FtTime:
            return "Time";
        case TFieldType::FtDateTime:
            return "DateTime";
        case TFieldType::FtBoolean:
            return "Boolean";
        case TFieldType::FtBytes:
            return "Bytes";
        case TFieldType::FtGuid:
            return "Guid";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Unknown";
}

}  // namespace database
