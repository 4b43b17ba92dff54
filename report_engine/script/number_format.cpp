/*
 * Reads numbers from text and writes them back, plainly or by a picture such as "#,##0.00;(0)".
 * Both readers return false on bad input and leave the caller's value untouched. For a picture,
 * formatFloat() splits the format into sections and picks one, analyse() counts its placeholders,
 * and applySection() first prepares all digits and then walks the section again to place them
 * among the literal characters. analyse() and applySection() read the same section with the same
 * quote rules, so a change to the picture syntax has to be made in both. Separators come from the
 * settings passed in.
 */
#include "report_engine/script/number_format.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace report_engine {
namespace number_format {
namespace {

// Covers the space and all control characters below it, but not wider blanks such as the no-break
// space.
bool isBlank(QChar c) {
    return c.unicode() <= 0x20;
}

QString stripBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

int digitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9') {
        value = u - u'0';
    } else if (u >= u'a' && u <= u'f') {
        value = u - u'a' + 10;
    } else if (u >= u'A' && u <= u'F') {
        value = u - u'A' + 10;
    }
    // A hex letter has a value of 10 or more, so in base 10 it is turned down here like any other
    // non-digit.
    return value < base ? value : -1;
}

}  // namespace

bool tryParseInt64(const QString& input, std::int64_t& value) {
    const QString text = stripBlanks(input);
    qsizetype i = 0;
    bool negative = false;
    // The sign comes before the base prefix: "-$1F" is -31.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' &&
               (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing is left after the sign or prefix, as in "", "-" or "0x".
    if (i >= text.size()) {
        return false;
    }
    // Accumulate as a negative number so that the most negative value fits.
    std::int64_t result = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0) {
            return false;
        }
        // Checked before the multiplication, because signed overflow is undefined. After
        // 922337203685477580 a digit 8 gives the limit -922337203685477580 and just fits, while a
        // 9 gives ...579 and is refused.
        if (result < (kMin + digit) / base) {
            return false;
        }
        result = result * base - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 fails while the
        // same digits with a minus are accepted.
        if (result == kMin) {
            return false;
        }
        result = -result;
    }
    value = result;
    return true;
}

bool tryParseDouble(const QString& input, double& value, const TrptFormatSettings& settings) {
    const QString text = stripBlanks(input);
    // The input is rewritten into the plain form that from_chars reads, with "." as the point; any
    // character not foreseen ends the attempt. With a comma as separator, "1,5" becomes "1.5".
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(text.size()));
    bool digits = false;
    bool point = false;
    bool exponent = false;
    bool exponentDigits = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            (exponent ? exponentDigits : digits) = true;
            ascii.push_back(static_cast<char>(c.unicode()));
        } else if (c == settings.DecimalSeparator && !point && !exponent) {
            point = true;
            ascii.push_back('.');
        } else if ((c == u'e' || c == u'E') && digits && !exponent) {
            exponent = true;
            ascii.push_back('e');
        } else if ((c == u'+' || c == u'-') && (i == 0 || (exponent && ascii.back() == 'e'))) {
            // A plus is accepted but not copied, since from_chars takes no leading plus.
            if (c == u'-') {
                ascii.push_back('-');
            }
        } else {
            return false;
        }
    }
    // Refuses input such as "." or "1e", which has a point or an exponent but lacks the digits for
    // it.
    if (!digits || (exponent && !exponentDigits)) {
        return false;
    }
    double parsed = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is no number we can hold. The decimal magnitude
        // tells them apart: the exponent plus the place of the first significant digit.
        const std::size_t e = ascii.find('e');
        const std::string mantissa = ascii.substr(0, e);
        long exponent = 0;
        std::from_chars(ascii.data() + e + 1, ascii.data() + ascii.size(), exponent);
        const std::size_t first = mantissa.find_first_of("123456789");
        const std::size_t dot = mantissa.find('.');
        const long point = static_cast<long>(dot == std::string::npos ? mantissa.size() : dot);
        const long place = first == std::string::npos ? 0 : point - static_cast<long>(first);
        // For "1e-400" the place is 1 and the sum -399, so the result is zero; for "1e400" the sum
        // is 401 and the number is refused.
        if (exponent + place <= 0) {
            value = 0.0;
            return true;
        }
        return false;
    }
    // Also demands that the whole text was consumed, so a number followed by leftovers does not
    // count as one.
    if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size() ||
        !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

QString floatToText(double value, const TrptFormatSettings& settings) {
    if (std::isnan(value)) {
        return QStringLiteral("NAN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    }
    // Also true for negative zero, which would otherwise print as "-0".
    if (value == 0.0) {
        return QStringLiteral("0");
    }
    char buffer[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3. The price is that the
    // text does not always read back to the identical double.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    QString text = QString::fromLatin1(buffer);
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0) {
        // 1.5e-07 -> 1.5E-7, 1e+20 -> 1E20
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        // printf writes a sign before every exponent; it is removed here and only a minus is put
        // back. The loop below keeps the last digit.
        exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(u'0')) {
            exponent.remove(0, 1);
        }
        text = mantissa + u'E' + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    text.replace(u'.', settings.DecimalSeparator);
    return text;
}

namespace {

// Splits on ";" outside quotes.
QStringList sections(const QString& format) {
    QStringList result;
    QString current;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
            current += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            // Quotes stay in the section because the later passes need them to recognise literal
            // text.
            current += c;
        } else if (c == u';') {
            result << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // Added even when empty, so there is at least one section, and a trailing semicolon gives an
    // empty one.
    result << current;
    return result;
}

// What one section asks for, as counts. "#,##0.00" gives four integer placeholders, one required
// integer digit, two decimals both as minimum and maximum, and grouping.
struct Picture {
    int intPlaceholders = 0;  // 0 and # before the point
    int minIntDigits = 0;     // from the first 0 before the point
    int minDecimals = 0;      // 0 after the point
    int maxDecimals = 0;      // 0 and # after the point
    bool thousands = false;
    bool point = false;
    bool scientific = false;
    bool exponentSign = false;  // E+ writes + for positive exponents
    QChar exponentChar = u'E';
    int exponentDigits = 0;
};

Picture analyse(const QString& section) {
    Picture picture;
    QChar quote;
    bool seenZero = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (picture.scientific) {
            // After the E only zeros count, and they set the least number of exponent digits.
            if (c == u'0') {
                ++picture.exponentDigits;
            }
        } else if (c == u'0' || c == u'#') {
            if (picture.point) {
                ++picture.maxDecimals;
                if (c == u'0') {
                    // Decimals are required up to the last 0, including any # before it: "0.0#0#"
                    // needs three and allows four.
                    picture.minDecimals = picture.maxDecimals;
                }
            } else {
                ++picture.intPlaceholders;
                if (c == u'0') {
                    seenZero = true;
                }
                // From the first 0 on, each placeholder is a required digit, so "#0##" prints at
                // least three.
                if (seenZero) {
                    ++picture.minIntDigits;
                }
            }
        } else if (c == u'.' && !picture.point) {
            picture.point = true;
        } else if (c == u',' && !picture.point) {
            // One comma anywhere before the point turns on grouping by threes; its position does
            // not matter.
            picture.thousands = true;
        } else if ((c == u'E' || c == u'e') && i + 1 < section.size() &&
                   (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            picture.scientific = true;
            picture.exponentChar = c;
            picture.exponentSign = section[i + 1] == u'+';
            ++i;
        }
    }
    return picture;
}

// Digits of |value| rounded to decimals places: integer part and fraction part.
void fixedDigits(double value, int decimals, QString& integer, QString& fraction) {
    // A double has at most 309 integer digits; more than 40 decimals carry no information.
    decimals = std::min(decimals, 40);
    // Room for 309 integer digits, the point, 40 decimals and the terminator, 351 in all.
    std::string buffer(360, '\0');
    const int length =
        std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, std::fabs(value));
    const QString text = QString::fromLatin1(buffer.data(), length);
    const qsizetype point = text.indexOf(u'.');
    integer = point < 0 ? text : text.left(point);
    fraction = point < 0 ? QString() : text.mid(point + 1);
}

QString group(const QString& digits, QChar separator) {
    QString result;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Counts the digits still to come: 1234567 gets a separator with six and with three left.
        // The test on i keeps one from leading the number.
        if (i > 0 && (n - i) % 3 == 0) {
            result += separator;
        }
        result += digits[i];
    }
    return result;
}

// Without withSign, a negative value prints no minus of its own; the section is expected to show
// the sign.
QString applySection(const QString& section, double value, bool withSign,
                     const TrptFormatSettings& settings) {
    const Picture picture = analyse(section);
    double mantissa = std::fabs(value);
    int exponent = 0;
    if (picture.scientific && mantissa != 0.0) {
        // The number of integer placeholders sets how many digits stand before the point, at least
        // one. For 12345 under "0.00E+00" the exponent is 4 and the mantissa 1.2345, giving
        // 1.23E+04.
        const int leading = std::max(1, picture.intPlaceholders);
        exponent = static_cast<int>(std::floor(std::log10(mantissa))) - (leading - 1);
        mantissa /= std::pow(10.0, exponent);
        // Rounding may carry into one more digit.
        QString integer;
        QString fraction;
        fixedDigits(mantissa, picture.maxDecimals, integer, fraction);
        // 9.99 under "0.0E+0" rounds to 10.0, one digit too many, so the exponent goes up by one
        // and it prints as 1.0E+1.
        if (integer.size() > leading) {
            ++exponent;
            mantissa /= 10.0;
        }
    }
    QString integer;
    QString fraction;
    fixedDigits(mantissa, picture.maxDecimals, integer, fraction);
    // Optional decimals lose their trailing zeros: 1.5 under "0.0##" goes from 500 to 5.
    while (fraction.size() > picture.minDecimals && fraction.endsWith(u'0')) {
        fraction.chop(1);
    }
    // "#" placeholders print no leading zero.
    if (integer == u"0" && picture.minIntDigits == 0) {
        integer.clear();
    }
    // Must come before grouping, so that padded zeros are grouped too: 5 under "0,000" gives
    // 0,005.
    while (integer.size() < picture.minIntDigits) {
        integer.prepend(u'0');
    }
    if (picture.thousands) {
        integer = group(integer, settings.ThousandSeparator);
    }
    // Judged on the rounded digits, so that -0.001 under "0.00" prints without a minus.
    const bool allZero = [&] {
        for (const QChar c : integer + fraction) {
            if (c.unicode() >= u'1' && c.unicode() <= u'9') {
                return false;
            }
        }
        return true;
    }();

    QString out;
    if (withSign && value < 0 && !allZero) {
        out += u'-';
    }
    bool integerDone = false;
    bool fractionDone = false;
    QChar quote;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else {
                out += c;
            }
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if ((c == u'0' || c == u'#' || c == u',') && !fractionDone && !integerDone &&
                   !(picture.point && section.indexOf(u'.') < i)) {
            // The first placeholder prints the entire integer part; the later ones print nothing,
            // and literals between them follow the number.
            out += integer;
            integerDone = true;
        } else if (c == u'0' || c == u'#' || c == u',') {
            // Placeholders already printed, or exponent digits (printed with the E).
        } else if (c == u'.' && !fractionDone) {
            // A picture such as ".00" has no integer placeholder, yet 12.5 must not lose its 12,
            // so it is printed before the point.
            if (!integerDone) {
                out += integer;
                integerDone = true;
            }
            // The point vanishes along with its decimals: 3 under "0.##" prints as 3.
            if (!fraction.isEmpty()) {
                out += settings.DecimalSeparator + fraction;
            }
            fractionDone = true;
        } else if ((c == u'E' || c == u'e') && picture.scientific && i + 1 < section.size() &&
                   (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            if (!integerDone) {
                out += integer;
                integerDone = true;
            }
            QString digits = QString::number(std::abs(exponent));
            while (digits.size() < picture.exponentDigits) {
                digits.prepend(u'0');
            }
            out += picture.exponentChar;
            if (exponent < 0) {
                out += u'-';
            } else if (picture.exponentSign) {
                out += u'+';
            }
            out += digits;
            // Skips the sign in the picture, which has just been dealt with.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

QString formatFloat(const QString& format, double value, const TrptFormatSettings& settings) {
    // Infinities and NaN have no digits to place, and an empty format asks for nothing special, so
    // both print plainly.
    if (!std::isfinite(value) || format.isEmpty()) {
        return floatToText(value, settings);
    }
    const QStringList parts = sections(format);
    QString section = parts.value(0);
    bool withSign = true;
    // The second section replaces the minus: -5 under "0;(0)" gives (5). If it is absent or empty,
    // the first section prints the value with a minus.
    if (value < 0 && parts.size() >= 2 && !parts[1].isEmpty()) {
        section = parts[1];
        withSign = false;
    }
    if (parts.size() >= 3 && !parts[2].isEmpty()) {
        // The zero section is for values that print as zero under the first section.
        const Picture picture = analyse(parts[0]);
        bool zero = true;
        QString integer;
        QString fraction;
        // Rounds as the first section would, for either sign. Under "0.00;;'none'" the value 0.004
        // gives 0.00 and therefore prints none.
        fixedDigits(value, picture.maxDecimals, integer, fraction);
        for (const QChar c : integer + fraction) {
            zero = zero && c == u'0';
        }
        if (zero) {
            // Passes an exact zero, as a zero section with more decimals would otherwise show the
            // remainder.
            return applySection(parts[2], 0.0, false, settings);
        }
    }
    return applySection(section, value, withSign, settings);
}

}  // namespace number_format
}  // namespace report_engine
