#pragma once

#include "database/date_time_type.h"
#include "database/field_type.h"

#include <cstdint>
#include <string>

namespace database {

// One column of the current row: its name, kind and value. Providers fill it; readers convert the
// value to the form they need. Conversions that cannot be made raise EDatabaseError.
class TField {
public:
    TField() = default;
    TField(std::u16string name, TFieldType dataType);

    const std::u16string& FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }

    bool IsNull() const { return FStorage == Storage::Null; }

    // Text: a NULL reads as empty text. Whole numbers in decimal, floats in the shortest form that
    // reads back the same, date-times as "YYYY-MM-DD HH:MM:SS[.zzz]", booleans as "True"/"False".
    std::u16string AsString() const;
    // NULL reads as 0; a float is truncated toward zero; text must be a whole number.
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

    // Provider side.
    void Clear() {
        FStorage = Storage::Null;
        FText.clear();
    }
    void SetNull() { Clear(); }
    void SetText(std::u16string value);
    void SetInteger(std::int64_t value);
    void SetFloat(double value);
    void SetDateTime(TDateTime value);
    void SetBoolean(bool value);

private:
    enum class Storage { Null, Text, Integer, Float, DateTime, Boolean };

    std::u16string FFieldName;
    TFieldType FDataType = TFieldType::FtUnknown;
    Storage FStorage = Storage::Null;
    std::u16string FText;
    std::int64_t FInteger = 0;
    double FFloat = 0.0;  // also the date-time
    bool FBoolean = false;
};

}  // namespace database
