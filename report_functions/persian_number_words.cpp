#include "persian_number_words.h"

#include <array>
#include <string_view>

namespace report_functions {
namespace {

constexpr std::u16string_view kZero = u"صفر";
constexpr std::u16string_view kJoiner = u" و ";
constexpr std::u16string_view kMinus = u"منفي";

constexpr std::array<std::u16string_view, 10> kOnes = {u"",    u"يک", u"دو",  u"سه",  u"چهار",
                                                       u"پنج", u"شش", u"هفت", u"هشت", u"نه"};
// Indexed by the value less ten.
constexpr std::array<std::u16string_view, 10> kTeens = {u"ده",     u"يازده",  u"دوازده", u"سيزده",
                                                        u"چهارده", u"پانزده", u"شانزده", u"هفده",
                                                        u"هجده",   u"نوزده"};
// Entries 0 and 1 are never reached: a tens digit of 1 always falls into the teens.
constexpr std::array<std::u16string_view, 10> kTens = {
    u"", u"", u"بيست", u"سي", u"چهل", u"پنجاه", u"شصت", u"هفتاد", u"هشتاد", u"نود"};
constexpr std::array<std::u16string_view, 10> kHundreds = {
    u"", u"يکصد", u"دويست", u"سيصد", u"چهارصد", u"پانصد", u"ششصد", u"هفتصد", u"هشتصد", u"نهصد"};
constexpr std::array<std::u16string_view, 5> kScale = {u"", u"هزار", u"ميليون", u"ميليارد",
                                                       u"تريليون"};

void DropTrailingJoiner(std::u16string& text) {
    if (text.ends_with(kJoiner)) {
        text.resize(text.size() - kJoiner.size());
    }
}

// One group of three digits, 1 to 999.
std::u16string GroupWords(unsigned n) {
    std::u16string text;
    const unsigned hundreds = n / 100;
    const unsigned rest = n % 100;
    if (hundreds != 0) {
        text.append(kHundreds[hundreds]).append(kJoiner);
    }
    if (rest >= 10 && rest <= 19) {
        return text.append(kTeens[rest - 10]);
    }
    if (rest / 10 != 0) {
        text.append(kTens[rest / 10]).append(kJoiner);
    }
    if (rest % 10 != 0) {
        text.append(kOnes[rest % 10]).append(kJoiner);
    }
    DropTrailingJoiner(text);
    return text;
}

// Places past trillion repeat the lower scale words before it (thousand trillion, million
// trillion).
std::u16string ScaleWord(std::size_t place) {
    if (place < kScale.size()) {
        return std::u16string(kScale[place]);
    }
    const std::size_t top = kScale.size() - 1;
    return ScaleWord(place - top) + u' ' + std::u16string(kScale[top]);
}

}  // namespace

std::u16string PersianNumberWords(std::int64_t number) {
    if (number == 0) {
        return std::u16string(kZero);
    }
    // Negation in unsigned arithmetic is defined for the most negative value too.
    const bool negative = number < 0;
    std::uint64_t magnitude = static_cast<std::uint64_t>(number);
    if (negative) {
        magnitude = 0 - magnitude;
    }

    // Groups of three digits, lowest place first.
    std::array<unsigned, 7> groups{};
    std::size_t count = 0;
    for (; magnitude != 0; magnitude /= 1000) {
        groups[count++] = static_cast<unsigned>(magnitude % 1000);
    }

    std::u16string text;
    if (negative) {
        text.append(kMinus).append(u" ");
    }
    for (std::size_t place = count; place-- > 0;) {
        if (groups[place] == 0) {
            continue;
        }
        text.append(GroupWords(groups[place]))
            .append(u" ")
            .append(ScaleWord(place))
            .append(kJoiner);
    }
    DropTrailingJoiner(text);
    return text;
}

}  // namespace report_functions
