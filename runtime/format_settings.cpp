/*
 * Turns the C library's locale items into the pattern letters and names that FormatDateTime reads.
 * FormatSettingsFromLocale opens a locale, copies its items as UTF-8 into a TLocaleInfo and hands
 * that to FormatSettingsFromLocaleInfo, which lays the converted values over the fallback
 * settings. Each strftime format is first split into a list of pieces; the separator search, the
 * pattern writing, the removal of seconds and the choice of the long date all work on that list.
 * The one shared state is the settings object inside FormatSettings, filled on the first call and
 * handed out by reference.
 */
#include "runtime/format_settings.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/unicode.h"

namespace runtime {

namespace {

constexpr std::array<const char16_t*, 12> kEnglishShortMonths = {
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<const char16_t*, 12> kEnglishLongMonths = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr std::array<const char16_t*, 7> kEnglishShortDays = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                              u"Thu", u"Fri", u"Sat"};
constexpr std::array<const char16_t*, 7> kEnglishLongDays = {
    u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

// One piece of a strftime format: a conversion turned into format letters, or literal text.
struct Piece {
    enum Kind { kField, kLiteral } kind;
    std::u16string text;
    char conversion = 0;  // for fields: the strftime letter
};

bool IsNumericDateField(char c) {
    return c == 'd' || c == 'e' || c == 'm' || c == 'y' || c == 'Y';
}
bool IsNumericTimeField(char c) {
    return c == 'H' || c == 'k' || c == 'I' || c == 'l' || c == 'M' || c == 'S';
}

// Appends to out, so a nested call for a composite conversion adds its pieces in the right place.
// Plain text gathers in literal until a field or the end of the format flushes it, which keeps
// neighbouring literal characters in one piece.
void ParseStrftime(std::string_view format, const TLocaleInfo& info, std::vector<Piece>& out,
                   int depth = 0) {
    std::string literal;
    auto flush = [&] {
        if (!literal.empty())
            out.push_back({Piece::kLiteral, Utf8ToUtf16(literal)});
        literal.clear();
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A percent sign that ends the format has no conversion letter and is kept as text.
        if (format[i] != '%' || i + 1 >= format.size()) {
            literal.push_back(format[i]);
            continue;
        }
        ++i;
        bool no_pad = false;
        // Flags, width and the E/O modifiers change digits or padding only.
        while (i < format.size() && std::strchr("-_0^#EO123456789", format[i]) != nullptr) {
            if (format[i] == '-')
                no_pad = true;
            ++i;
        }
        // The format ended within the flags, so there is no conversion to add; text gathered so
        // far is still flushed below.
        if (i >= format.size())
            break;
        const char c = format[i];
        auto field = [&](std::u16string text) {
            flush();
            out.push_back({Piece::kField, std::move(text), c});
        };
        auto nested = [&](std::string_view inner) {
            // Text before the composite conversion must go out first, or it would land behind the
            // expanded pieces.
            flush();
            // A locale's %r format may itself contain %r, which would recurse without end.
            // Expansion therefore stops at depth 2, where a further composite conversion adds
            // nothing.
            if (depth < 2)
                ParseStrftime(inner, info, out, depth + 1);
        };
        switch (c) {
            case 'd':
                field(no_pad ? u"d" : u"dd");
                break;
            case 'e':
                field(u"d");
                break;
            case 'm':
                field(no_pad ? u"m" : u"mm");
                break;
            case 'y':
                field(u"yy");
                break;
            case 'Y':
                field(u"yyyy");
                break;
            case 'b':
            case 'h':
                field(u"mmm");
                break;
            case 'B':
                field(u"mmmm");
                break;
            case 'a':
                field(u"ddd");
                break;
            case 'A':
                field(u"dddd");
                break;
            case 'H':
                field(no_pad ? u"h" : u"hh");
                break;
            case 'k':
                field(u"h");
                break;
            case 'I':
                // The letters are the same as for %H; it is the AMPM field elsewhere in the
                // pattern that makes h a 12-hour clock.
                field(no_pad ? u"h" : u"hh");
                break;
            case 'l':
                field(u"h");
                break;
            case 'M':
                // Minutes are written as n because m means the month unless it comes right after
                // an h.
                field(u"nn");
                break;
            case 'S':
                field(u"ss");
                break;
            case 'p':
            case 'P':
                field(u"AMPM");
                break;
            case 'D':
                nested("%m/%d/%y");
                break;
            case 'F':
                nested("%Y-%m-%d");
                break;
            case 'T':
                nested("%H:%M:%S");
                break;
            case 'R':
                nested("%H:%M");
                break;
            case 'r':
                nested(info.TimeFormatAmPm.empty() ? "%I:%M:%S %p" : info.TimeFormatAmPm);
                break;
            case 'n':
                literal.push_back(' ');
                break;
            case 't':
                literal.push_back(' ');
                break;
            case '%':
                literal.push_back('%');
                break;
            default:
                break;  // time zone, week numbers and the like have no place here
        }
    }
    flush();
}

// The first non-blank literal character between two numeric fields of the given kind.
char16_t FindSeparator(const std::vector<Piece>& pieces, bool (*numeric)(char)) {
    // Remembers whether the latest field was numeric. "%d.%m.%Y" gives the full stop; "%d %b %Y"
    // gives 0, since the blank after %d is passed over and %b then clears the flag.
    bool after_field = false;
    for (const auto& p : pieces) {
        if (p.kind == Piece::kField) {
            after_field = numeric(p.conversion);
            continue;
        }
        if (!after_field)
            continue;
        for (char16_t ch : p.text)
            if (ch != u' ')
                return ch;
    }
    return 0;
}

// Letters and quote characters of a literal would be read as format letters; quote them.
std::u16string Pattern(const std::vector<Piece>& pieces, char16_t separator, char16_t marker) {
    // Separator characters become the marker that FormatDateTime replaces with the configured
    // separator. With a full stop as separator, "%d.%m.%Y" becomes "dd/mm/yyyy", so a later change
    // of DateSeparator also changes the output.
    std::u16string out;
    for (const auto& p : pieces) {
        if (p.kind == Piece::kField) {
            out += p.text;
            continue;
        }
        for (char16_t ch : p.text) {
            if (separator != 0 && ch == separator) {
                out.push_back(marker);
            } else if (ch == u' ' || ch == u',' || ch == u'-' || ch == u'.') {
                // These characters are no format letters and can stand unquoted.
                out.push_back(ch);
            } else if (ch == u'"') {
                // A double quote cannot be enclosed in double quotes, so apostrophes hold it.
                out += u"'\"'";
            } else {
                out.push_back(u'"');
                out.push_back(ch);
                out.push_back(u'"');
            }
        }
    }
    // Adjacent quoted characters read better as one quoted run.
    std::u16string merged;
    // When a quoted character follows a closing quote, that quote is taken back and the character
    // joins the run: "a""b" becomes "ab". The index then skips the character and its closing
    // quote.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == u'"' && !merged.empty() && merged.back() == u'"' && i + 2 < out.size() &&
            out[i + 2] == u'"') {
            merged.pop_back();
            merged.push_back(out[i + 1]);
            merged.push_back(u'"');
            i += 2;
            continue;
        }
        merged.push_back(out[i]);
    }
    return merged;
}

// The short time format: the long one without its seconds and the text that belongs to them,
// the separator before them or, where the locale marks each field (as "%S<mark>"), the mark.
std::vector<Piece> WithoutSeconds(const std::vector<Piece>& pieces, char16_t separator) {
    std::vector<Piece> out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.kind != Piece::kField || p.conversion != 'S') {
            out.push_back(p);
            continue;
        }
        // "%H:%M:%S %p" loses the colon before the seconds and keeps the blank before AM/PM. Only
        // when no separator precedes the seconds is the literal behind them dropped, so a locale
        // that writes a mark after each field loses just the seconds' mark.
        if (!out.empty() && out.back().kind == Piece::kLiteral &&
            out.back().text == std::u16string(1, separator))
            out.pop_back();
        else if (i + 1 < pieces.size() && pieces[i + 1].kind == Piece::kLiteral)
            ++i;
    }
    return out;
}

// Takes only the order of day, month and year from the short date and picks one of three fixed
// long formats. Week day fields are ignored, so "%a %d %b %Y" counts as day first; a format
// without any date field gets the year-first form.
std::u16string LongDateFor(const std::vector<Piece>& pieces) {
    std::u16string order;
    for (const auto& p : pieces) {
        if (p.kind != Piece::kField)
            continue;
        const char c = p.conversion;
        const char16_t key = (c == 'd' || c == 'e')                           ? u'd'
                             : (c == 'm' || c == 'b' || c == 'h' || c == 'B') ? u'm'
                             : (c == 'y' || c == 'Y')                         ? u'y'
                                                                              : 0;
        // Each key is recorded at its first appearance only.
        if (key != 0 && order.find(key) == std::u16string::npos)
            order.push_back(key);
    }
    if (order.starts_with(u"d"))
        return u"dddd, d mmmm yyyy";
    if (order.starts_with(u"m"))
        return u"dddd, mmmm d, yyyy";
    return u"dddd, yyyy mmmm d";
}

// Follows the POSIX order: LC_ALL overrides the category's own variable, and LANG serves when
// neither is set. An empty value counts as unset.
const char* EnvLocaleName(const char* category) {
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

// Names such as "C.UTF-8" count as the C locale too, so they lead to the fallback formats and not
// to the C library's own.
bool IsCLocaleName(std::string_view name) {
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.") ||
           name.starts_with("C@");
}

// Converts a locale item in the locale's own character set to UTF-8.
std::string ToUtf8(const char* text, const char* codeset) {
    if (text == nullptr)
        return {};
    // UTF-8 text needs no conversion, and neither does ASCII, which is a subset of it and which
    // the C library calls ANSI_X3.4-1968.
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
        std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return text;
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string in(text);
    // UTF-8 needs at most four bytes for a code point, hence four per input byte and a few to
    // spare.
    std::string out(in.size() * 4 + 4, '\0');
    char* inp = in.data();
    std::size_t inleft = in.size();
    char* outp = out.data();
    std::size_t outleft = out.size();
    const std::size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    // Unconvertible input or a full buffer gives back the original bytes, not a partly converted
    // text.
    if (rc == static_cast<std::size_t>(-1))
        return text;
    // iconv has counted outleft down to the unused bytes, which are cut off here.
    out.resize(out.size() - outleft);
    return out;
}

}  // namespace

// Serves as the result for C locales and as the base that FormatSettingsFromLocaleInfo overwrites
// item by item.
TFormatSettings FallbackFormatSettings() {
    TFormatSettings s;
    s.DecimalSeparator = u'.';
    s.DateSeparator = u'/';
    s.TimeSeparator = u':';
    s.ShortDateFormat = u"yyyy/mm/dd";
    s.LongDateFormat = u"dddd, yyyy mmmm d";
    s.TimeAMString = u"AM";
    s.TimePMString = u"PM";
    s.ShortTimeFormat = u"hh:nn";
    s.LongTimeFormat = u"hh:nn:ss";
    for (std::size_t i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = kEnglishShortMonths[i];
        s.LongMonthNames[i] = kEnglishLongMonths[i];
    }
    for (std::size_t i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = kEnglishShortDays[i];
        s.LongDayNames[i] = kEnglishLongDays[i];
    }
    s.TwoDigitYearCenturyWindow = 50;
    return s;
}

TFormatSettings FormatSettingsFromLocaleInfo(const TLocaleInfo& Info) {
    TFormatSettings s = FallbackFormatSettings();
    if (!Info.DecimalPoint.empty()) {
        const std::u16string point = Utf8ToUtf16(Info.DecimalPoint);
        // The setting holds one UTF-16 unit, so only the first unit of a longer decimal point is
        // used.
        s.DecimalSeparator = point.front();
    }
    if (!Info.DateFormat.empty()) {
        std::vector<Piece> date;
        ParseStrftime(Info.DateFormat, Info, date);
        // Zero means that no separator was found. DateSeparator then keeps the fallback "/", and
        // Pattern writes the literals as they are or quoted: "%d %b %Y" becomes "dd mmm yyyy".
        const char16_t sep = FindSeparator(date, IsNumericDateField);
        if (sep != 0)
            s.DateSeparator = sep;
        s.ShortDateFormat = Pattern(date, sep, u'/');
        s.LongDateFormat = LongDateFor(date);
    }
    // A locale that gives only a 12-hour format still gets its own time formats through this
    // choice.
    std::string time_format = Info.TimeFormat.empty() ? Info.TimeFormatAmPm : Info.TimeFormat;
    if (!time_format.empty()) {
        std::vector<Piece> time;
        ParseStrftime(time_format, Info, time);
        const char16_t sep = FindSeparator(time, IsNumericTimeField);
        if (sep != 0)
            s.TimeSeparator = sep;
        s.LongTimeFormat = Pattern(time, sep, u':');
        // The same sep goes to both calls, so that the separator removed with the seconds is the
        // one written as a marker elsewhere.
        s.ShortTimeFormat = Pattern(WithoutSeconds(time, sep), sep, u':');
    }
    // An empty AM/PM text is what the locale says (24-hour locales); keep it.
    s.TimeAMString = Utf8ToUtf16(Info.AmString);
    s.TimePMString = Utf8ToUtf16(Info.PmString);
    // Works on the arrays of twelve and of seven alike, as the size comes from the target. An
    // empty source name leaves the English one in place.
    auto names = [](auto& target, const auto& source) {
        for (std::size_t i = 0; i < target.size(); ++i)
            if (!source[i].empty())
                target[i] = Utf8ToUtf16(source[i]);
    };
    names(s.ShortMonthNames, Info.AbbreviatedMonthNames);
    names(s.LongMonthNames, Info.MonthNames);
    names(s.ShortDayNames, Info.AbbreviatedDayNames);
    names(s.LongDayNames, Info.DayNames);
    return s;
}

TFormatSettings FormatSettingsFromLocale(const char* LocaleName) {
    const bool from_environment = LocaleName == nullptr || *LocaleName == '\0';
    // The two categories are looked up separately, because a user may take dates from one locale
    // and the decimal point from another.
    const char* time_name = from_environment ? EnvLocaleName("LC_TIME") : LocaleName;
    const char* numeric_name = from_environment ? EnvLocaleName("LC_NUMERIC") : LocaleName;
    TFormatSettings fallback = FallbackFormatSettings();

    TLocaleInfo info;
    if (!IsCLocaleName(numeric_name)) {
        // CODESET belongs to LC_CTYPE, so that category must be loaded as well; otherwise the text
        // would be converted from the wrong character set.
        locale_t numeric = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, numeric_name, nullptr);
        if (numeric != nullptr) {
            // ToUtf8 returns a copy, which is needed because the C library's strings may not
            // outlive freelocale.
            info.DecimalPoint =
                ToUtf8(nl_langinfo_l(RADIXCHAR, numeric), nl_langinfo_l(CODESET, numeric));
            freelocale(numeric);
        }
    }
    // With a C locale for times, the decimal point found above still applies to the otherwise
    // unchanged fallback.
    if (IsCLocaleName(time_name)) {
        if (!info.DecimalPoint.empty())
            fallback.DecimalSeparator = Utf8ToUtf16(info.DecimalPoint).front();
        return fallback;
    }
    locale_t time = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, time_name, nullptr);
    if (time == nullptr) {
        if (!info.DecimalPoint.empty())
            fallback.DecimalSeparator = Utf8ToUtf16(info.DecimalPoint).front();
        return fallback;
    }
    // This pointer belongs to the locale object, so every use of item must come before freelocale.
    const char* codeset = nl_langinfo_l(CODESET, time);
    auto item = [&](nl_item what) { return ToUtf8(nl_langinfo_l(what, time), codeset); };
    info.DateFormat = item(D_FMT);
    info.TimeFormat = item(T_FMT);
    info.TimeFormatAmPm = item(T_FMT_AMPM);
    info.AmString = item(AM_STR);
    info.PmString = item(PM_STR);
    // Counting up from the first constant relies on the C library numbering the month items
    // consecutively, as it does the day items below.
    for (int i = 0; i < 12; ++i) {
        info.AbbreviatedMonthNames[i] = item(ABMON_1 + i);
        info.MonthNames[i] = item(MON_1 + i);
    }
    for (int i = 0; i < 7; ++i) {
        info.AbbreviatedDayNames[i] = item(ABDAY_1 + i);
        info.DayNames[i] = item(DAY_1 + i);
    }
    freelocale(time);
    return FormatSettingsFromLocaleInfo(info);
}

TFormatSettings& FormatSettings() {
    // Runs once, on the first call; later changes to the environment have no effect on the
    // settings.
    static TFormatSettings settings = FormatSettingsFromLocale("");
    return settings;
}

}  // namespace runtime
