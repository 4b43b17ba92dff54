/*
 * Keeps one column value in the form the provider stored it and converts it when it is read. Each
 * setter records the form in FStorage and fills the one member that form uses; the readers switch
 * on FStorage, so what an earlier value left in another member is not looked at. The declared
 * FDataType takes no part in a conversion. Stored text is parsed anew on each numeric, date or
 * boolean read, and a value that does not fit ends in an EDatabaseError naming the field.
 */
#include "database/field.h"

#include "database/database_error.h"
#include "database/date_time_text.h"
#include "database/text_conversion.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace database {

namespace {

// Widens char by char, so it is right for 7-bit text only; the callers here pass formatted numbers
// and fixed English words.
std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// Blanks around a number are what padded CHAR columns and text storage leave behind.
std::string AsciiTrimmed(std::u16string_view text, bool& ok) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    std::string out;
    ok = true;
    for (std::size_t i = b; i < e; ++i) {
        // Checked before the cast to char, which keeps the low byte only: U+0131 would turn into
        // 0x31, the digit 1.
        if (text[i] > 0x7F) {
            ok = false;
            return {};
        }
        out.push_back(static_cast<char>(text[i]));
    }
    return out;
}

[[noreturn]] void CannotConvert(const TField& field, const char* target) {
    throw EDatabaseError(u"Cannot read field '" + field.FieldName() + u"' as " + Ascii(target));
}

// The whole trimmed text must be consumed, so "12a" and "12.5" fail; a number beyond 64 bits fails
// through ec.
bool ParseInteger(std::u16string_view text, std::int64_t& value) {
    bool ok = false;
    const std::string s = AsciiTrimmed(text, ok);
    if (!ok || s.empty())
        return false;
    // from_chars takes a leading minus but no plus, so a plus is stepped over.
    const char* b = s.data() + (s[0] == '+' ? 1 : 0);
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), value);
    return ec == std::errc() && p == s.data() + s.size();
}

// Takes exponents as well as decimals, and also "inf" and "nan", which from_chars accepts; a
// caller that needs a finite number must check for it.
bool ParseFloat(std::u16string_view text, double& value) {
    bool ok = false;
    const std::string s = AsciiTrimmed(text, ok);
    if (!ok || s.empty())
        return false;
    const char* b = s.data() + (s[0] == '+' ? 1 : 0);
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), value);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

TField::TField(std::u16string name, TFieldType dataType)
    : FFieldName(std::move(name)), FDataType(dataType) {}

void TField::SetText(std::u16string value) {
    FStorage = Storage::Text;
    FText = std::move(value);
}

void TField::SetInteger(std::int64_t value) {
    FStorage = Storage::Integer;
    FInteger = value;
}

void TField::SetFloat(double value) {
    FStorage = Storage::Float;
    FFloat = value;
}

// Shares FFloat with SetFloat; FStorage alone decides whether AsString writes a date or a number.
void TField::SetDateTime(TDateTime value) {
    FStorage = Storage::DateTime;
    FFloat = value;
}

void TField::SetBoolean(bool value) {
    FStorage = Storage::Boolean;
    FBoolean = value;
}

std::u16string TField::AsString() const {
    switch (FStorage) {
        case Storage::Null:
            return {};
        case Storage::Text:
            return FText;
        case Storage::Integer:
            return Ascii(std::to_string(FInteger));
        case Storage::Float: {
            char buffer[64];
            // The shortest form of a double takes about 24 characters at most, so the buffer has
            // room to spare.
            auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, FFloat);
            return ec == std::errc()
                       ? Ascii(std::string_view(buffer, static_cast<std::size_t>(p - buffer)))
                       : u"";
        }
        case Storage::DateTime:
            return FormatDateTimeText(FFloat);
        case Storage::Boolean:
            return FBoolean ? u"True" : u"False";
    }
    return {};
}

std::int64_t TField::AsLargeInt() const {
    switch (FStorage) {
        case Storage::Null:
            return 0;
        case Storage::Integer:
            return FInteger;
        case Storage::Boolean:
            return FBoolean ? 1 : 0;
        case Storage::Float:
        case Storage::DateTime: {
            const double t = std::trunc(FFloat);
            // The limits are -2^63, which fits, and 2^63, which does not, hence >= and <. The test
            // is negated so that NaN, which fails both comparisons, is refused too; the cast below
            // would be undefined for such values.
            if (!(t >= -9.2233720368547758e18 && t < 9.2233720368547758e18))
                CannotConvert(*this, "an integer");
            return static_cast<std::int64_t>(t);
        }
        case Storage::Text: {
            std::int64_t v = 0;
            // Tried before the double, which has 53 bits of precision: "9007199254740993" would
            // come back from it as 9007199254740992.
            if (ParseInteger(FText, v))
                return v;
            // "12.75" gives 12 and "-12.75" gives -12. Whole numbers too large for 64 bits also
            // get here and fail the magnitude test.
            double d = 0;
            // Exact decimals (BCD, money) arrive as text; their whole part is wanted.
            if (ParseFloat(FText, d) && std::isfinite(d) && std::fabs(d) < 9.2233720368547758e18)
                return static_cast<std::int64_t>(std::trunc(d));
            CannotConvert(*this, "an integer");
        }
    }
    return 0;
}

double TField::AsFloat() const {
    switch (FStorage) {
        case Storage::Null:
            return 0.0;
        case Storage::Integer:
            // Beyond 2^53 the nearest double is returned, not the exact integer.
            return static_cast<double>(FInteger);
        case Storage::Boolean:
            return FBoolean ? 1.0 : 0.0;
        case Storage::Float:
        case Storage::DateTime:
            return FFloat;
        case Storage::Text: {
            double d = 0;
            if (ParseFloat(FText, d))
                return d;
            CannotConvert(*this, "a number");
        }
    }
    return 0.0;
}

TDateTime TField::AsDateTime() const {
    switch (FStorage) {
        case Storage::Null:
            return 0.0;
        case Storage::DateTime:
        case Storage::Float:
            return FFloat;
        case Storage::Integer:
            // A whole number counts as days, so 2 is 1900-01-01 at midnight.
            return static_cast<double>(FInteger);
        case Storage::Boolean:
            // Does not return, so control cannot run on into the Text case.
            CannotConvert(*this, "a date-time");
        case Storage::Text: {
            TDateTime v = 0;
            if (TryParseDateTimeText(FText, v))
                return v;
            CannotConvert(*this, "a date-time");
        }
    }
    return 0.0;
}

bool TField::AsBoolean() const {
    switch (FStorage) {
        case Storage::Null:
            return false;
        case Storage::Boolean:
            return FBoolean;
        case Storage::Integer:
            return FInteger != 0;
        case Storage::Float:
        case Storage::DateTime:
            // A date-time of exactly 0, midnight on 1899-12-30, therefore reads as false.
            return FFloat != 0.0;
        case Storage::Text: {
            if (AsciiEqualNoCase(FText, u"true"))
                return true;
            if (AsciiEqualNoCase(FText, u"false"))
                return false;
            // Text other than the two words must be a whole number: "2" is true, "0" is false,
            // "0.5" raises.
            std::int64_t v = 0;
            if (ParseInteger(FText, v))
                return v != 0;
            CannotConvert(*this, "a boolean");
        }
    }
    return false;
}

}  // namespace database
