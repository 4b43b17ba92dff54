#include "report_functions/persian_number_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace report_functions {
namespace {

struct WordsCase {
    std::int64_t number;
    std::u16string words;
};

// Prints the UTF-16 text with its code units, so that a stray or missing space shows in a failure.
std::string Describe(const std::u16string& text) {
    std::string out = "[";
    for (char16_t c : text) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out + "] length " + std::to_string(text.size());
}

void ExpectWords(const WordsCase& c) {
    const std::u16string got = PersianNumberWords(c.number);
    EXPECT_EQ(got, c.words) << "number " << c.number << "\n  got      " << Describe(got)
                            << "\n  expected " << Describe(c.words);
}

TEST(PersianNumberWords, WorkedExamplesKeepTheirExactSpacing) {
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
    const std::u16string one = PersianNumberWords(21);
    EXPECT_EQ(one, (std::u16string{0x0628, 0x064A, 0x0633, 0x062A, 0x0020, 0x0648, 0x0020, 0x064A,
                                   0x06A9, 0x0020}));
    EXPECT_EQ(PersianNumberWords(-3).substr(0, 5),
              (std::u16string{0x0645, 0x0646, 0x0641, 0x064A, 0x0020}));
}

}  // namespace
}  // namespace report_functions
