/*
 * Tests PersianNumberWords from two sides. Tables pair chosen numbers with their exact text,
 * spaces included, and go through ExpectWords, which prints code units when a text differs. A
 * separate reader, ReadBack, turns words into a number again, so that a large range can be checked
 * without storing the texts. The tables fix spelling and joiners, which the reader does not judge.
 */
#include "report_functions/persian_number_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace report_functions {
namespace {

// The text must match to the last character; a space at its end is part of the expectation.
struct WordsCase {
    std::int64_t number;
    std::u16string words;
};

// Prints the UTF-16 text with its code units, so that a stray or missing space shows in a failure.
std::string Describe(const std::u16string& text) {
    std::string out = "[";
    for (char16_t c : text) {
        // Four hex digits, a space and the closing zero take 6 of the 8 bytes; a char16_t never
        // needs more than four digits.
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out + "] length " + std::to_string(text.size());
}

// Uses EXPECT, so one wrong row does not keep the rest of its table from being checked.
void ExpectWords(const WordsCase& c) {
    const std::u16string got = PersianNumberWords(c.number);
    EXPECT_EQ(got, c.words) << "number " << c.number << "\n  got      " << Describe(got)
                            << "\n  expected " << Describe(c.words);
}

TEST(PersianNumberWords, WorkedExamplesKeepTheirExactSpacing) {
    // A text ends in a space after a number word but not after a scale word: 21 has the space,
    // 1000 and 2500000 do not. Zero is a word of its own without one.
    const WordsCase cases[] = {
        {0, u"صفر"},
        {5, u"پنج "},
        {10, u"ده "},
        {15, u"پانزده "},
        {20, u"بيست "},
        {21, u"بيست و يک "},
        {100, u"يکصد "},
        {115, u"يکصد و پانزده "},
        {205, u"دويست و پنج "},
        {1000, u"يک هزار"},
        {1001, u"يک هزار و يک "},
        {12345, u"دوازده هزار و سيصد و چهل و پنج "},
        {1000000, u"يک ميليون"},
        {2500000, u"دو ميليون و پانصد هزار"},
        {1000000000, u"يک ميليارد"},
        {999999999999999,
         u"نهصد و نود و نه تريليون و نهصد و نود و نه ميليارد و نهصد و نود و نه ميليون و "
         u"نهصد و نود و نه هزار و نهصد و نود و نه "},
    };
    for (const auto& c : cases) {
        ExpectWords(c);
    }
}

TEST(PersianNumberWords, ZeroDigitsAndEmptyGroupsGiveNoWords) {
    // In 1000001 the groups are 1, 000 and 001. The middle one must leave out its scale word and
    // its joiner too, or two joiners would follow each other.
    const WordsCase cases[] = {
        {1000001, u"يک ميليون و يک "},
        {1000000000001, u"يک تريليون و يک "},
        {110, u"يکصد و ده "},
        {190, u"يکصد و نود "},
        {909, u"نهصد و نه "},
        {1010, u"يک هزار و ده "},
        {20000300, u"بيست ميليون و سيصد "},
        {1000000000000, u"يک تريليون"},
    };
    for (const auto& c : cases) {
        ExpectWords(c);
    }
}

TEST(PersianNumberWords, NegativeNumbersPutMinusBeforeTheMagnitude) {
    // The lowest 64-bit value has the magnitude 9223372036854775808, one more than the type can
    // hold, so it cannot simply be negated.
    const WordsCase cases[] = {
        {-1, u"منفي يک "},
        {-15, u"منفي پانزده "},
        {-1000, u"منفي يک هزار"},
        {-1000001, u"منفي يک ميليون و يک "},
        {std::numeric_limits<std::int64_t>::min(),
         u"منفي نه ميليون تريليون و دويست و بيست و سه هزار تريليون و سيصد و هفتاد و دو تريليون و "
         u"سي و شش ميليارد و هشتصد و پنجاه و چهار ميليون و هفتصد و هفتاد و پنج هزار و "
         u"هشتصد و هشت "},
    };
    for (const auto& c : cases) {
        ExpectWords(c);
    }
}

TEST(PersianNumberWords, PlacesBeyondTrillionGoOnWithTheScale) {
    // There is no scale word above trillion, so larger groups combine two. Each such group repeats
    // the word: 2001 x 10^15 reads as two million trillion and one thousand trillion.
    const WordsCase cases[] = {
        {1000000000000000, u"يک هزار تريليون"},
        {1000000000000000000, u"يک ميليون تريليون"},
        {1000000000000001, u"يک هزار تريليون و يک "},
        {2001000000000000000, u"دو ميليون تريليون و يک هزار تريليون"},
        {std::numeric_limits<std::int64_t>::max(),
         u"نه ميليون تريليون و دويست و بيست و سه هزار تريليون و سيصد و هفتاد و دو تريليون و "
         u"سي و شش ميليارد و هشتصد و پنجاه و چهار ميليون و هفتصد و هفتاد و پنج هزار و "
         u"هشتصد و هفت "},
    };
    for (const auto& c : cases) {
        ExpectWords(c);
    }
}

// The joiner is space, waw (U+0648), space and the words use the Arabic yeh (U+064A) and the keheh
// (U+06A9); a look-alike letter would pass a glance at the text but not a search in the report.
TEST(PersianNumberWords, UsesTheExactLetterForms) {
    // 21 is short but holds the joiner, the yeh and the keheh, the letters that have look-alikes.
    const std::u16string one = PersianNumberWords(21);
    EXPECT_EQ(one, (std::u16string{0x0628, 0x064A, 0x0633, 0x062A, 0x0020, 0x0648, 0x0020, 0x064A,
                                   0x06A9, 0x0020}));
    EXPECT_EQ(PersianNumberWords(-3).substr(0, 5),
              (std::u16string{0x0645, 0x0646, 0x0641, 0x064A, 0x0020}));
}

// Reads the words back into a number, knowing only the word values, not how the text is put
// together; fails the test on any word it does not know.
std::uint64_t ReadBack(std::u16string_view text) {
    static const std::map<std::u16string, std::uint64_t> kValues = {
        {u"يک", 1},       {u"دو", 2},      {u"سه", 3},     {u"چهار", 4},    {u"پنج", 5},
        {u"شش", 6},       {u"هفت", 7},     {u"هشت", 8},    {u"نه", 9},      {u"ده", 10},
        {u"يازده", 11},   {u"دوازده", 12}, {u"سيزده", 13}, {u"چهارده", 14}, {u"پانزده", 15},
        {u"شانزده", 16},  {u"هفده", 17},   {u"هجده", 18},  {u"نوزده", 19},  {u"بيست", 20},
        {u"سي", 30},      {u"چهل", 40},    {u"پنجاه", 50}, {u"شصت", 60},    {u"هفتاد", 70},
        {u"هشتاد", 80},   {u"نود", 90},    {u"يکصد", 100}, {u"دويست", 200}, {u"سيصد", 300},
        {u"چهارصد", 400}, {u"پانصد", 500}, {u"ششصد", 600}, {u"هفتصد", 700}, {u"هشتصد", 800},
        {u"نهصد", 900}};
    static const std::map<std::u16string, std::uint64_t> kScales = {{u"هزار", 1000ULL},
                                                                    {u"ميليون", 1000000ULL},
                                                                    {u"ميليارد", 1000000000ULL},
                                                                    {u"تريليون", 1000000000000ULL}};
    std::uint64_t total = 0;
    std::uint64_t group = 0;   // words of the group being read
    // For 2001 x 10^15, "two" goes into group, "million" makes scaled 2 x 10^6 and "trillion" 2 x
    // 10^18. The next "one" moves that into total and starts a new group, which ends as 10^15.
    std::uint64_t scaled = 0;  // the previous group with the scale words read so far
    bool inScale = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(u' ', start);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        // A doubled space gives an empty word here, which is in neither map and so fails the test.
        const std::u16string word(text.substr(start, end - start));
        start = end + 1;
        // Joiners are skipped wherever they stand, so a missing one goes unnoticed here; the
        // tables cover that.
        if (word == u"و") {
            continue;
        }
        if (auto v = kValues.find(word); v != kValues.end()) {
            // A number word after a scale word begins the next group, so the finished one is added
            // up first.
            if (inScale) {
                total += scaled;
                inScale = false;
            }
            group += v->second;
        } else if (auto s = kScales.find(word); s != kScales.end()) {
            // The first scale word multiplies the group, a second one directly after it multiplies
            // the result again.
            scaled = (inScale ? scaled : group) * s->second;
            group = 0;
            inScale = true;
        } else {
            ADD_FAILURE() << "unknown word " << Describe(word) << " in "
                          << Describe(std::u16string(text));
            return 0;
        }
    }
    // The last group is in scaled if the text ended with a scale word, otherwise in group; the
    // other part is 0.
    return total + (inScale ? scaled : 0) + group;
}

// Every number up to 10^5, and a spread of 64-bit values of both signs, reads back to itself, has
// no doubled space, and ends in a space exactly when its last group is not 000.
TEST(PersianNumberWords, ReadsBackToTheNumberAcrossTheRange) {
    std::vector<std::int64_t> numbers;
    for (std::int64_t n = 1; n <= 100000; ++n) {
        numbers.push_back(n);
    }
    // A fixed seed makes each run test the same numbers, so a failure can be repeated.
    std::mt19937_64 random(20240320);
    for (int i = 0; i < 20000; ++i) {
        // Shifting by 0 to 63 bits spreads the values over all lengths; without it nearly all
        // would have 18 digits or more. An unshifted value can turn negative in the cast.
        const std::int64_t n = static_cast<std::int64_t>(random() >> (random() % 64));
        // Zero is replaced because its word is unknown to ReadBack and has no space at its end.
        numbers.push_back(n == 0 ? 1 : n);
        numbers.push_back(-numbers.back());
    }
    const std::u16string_view minus = u"منفي ";
    for (std::int64_t n : numbers) {
        std::u16string words = PersianNumberWords(n);
        // Subtracting in unsigned arithmetic wraps in a defined way and gives 2^63 for the lowest
        // value, where -n would overflow.
        const std::uint64_t magnitude =
            n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        // A view into words, so cutting off the minus leaves the full text for the checks on it.
        std::u16string_view body = words;
        if (n < 0) {
            // ASSERT ends the test at the first bad number, instead of repeating one fault for up
            // to 140000 of them.
            ASSERT_TRUE(body.starts_with(minus)) << n;
            body.remove_prefix(minus.size());
        }
        ASSERT_EQ(ReadBack(body), magnitude) << n << " " << Describe(words);
        ASSERT_EQ(words.find(u"  "), std::u16string::npos) << n;
        ASSERT_FALSE(body.starts_with(u" ")) << n;
        ASSERT_EQ(words.ends_with(u' '), magnitude % 1000 != 0) << n;
    }
}

}  // namespace
}  // namespace report_functions
