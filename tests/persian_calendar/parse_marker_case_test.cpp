// The case-insensitive comparison that markers are matched with: simple case folding of whole
// code points, checked against ICU on every code point.

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "runtime/case_folding.h"

namespace runtime {
namespace {

TEST(MarkerCaseTest, FoldingAgreesWithIcuOnEveryCodePoint) {
    int mismatches = 0;
    for (UChar32 c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
        const auto expected = static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        if (SimpleCaseFold(static_cast<char32_t>(c)) != expected) {
            ++mismatches;
            ADD_FAILURE() << std::hex << "U+" << c << " folds to U+"
                          << static_cast<std::uint32_t>(SimpleCaseFold(static_cast<char32_t>(c)))
                          << ", ICU says U+" << static_cast<std::uint32_t>(expected);
        }
    }
}

TEST(MarkerCaseTest, SameTextIgnoringCase) {
    struct Case {
        std::u16string_view a, b;
        bool same;
    };
    const Case cases[] = {
        {u"AM", u"am", true},
        {u"pM", u"Pm", true},
        {u"\u0642.\u0638", u"\u0642.\u0638", true},  // caseless letters compare as they are
        {u"\u03A3\u039C", u"\u03C2\u03BC", true},    // final sigma folds like sigma
        {u"\u00B5", u"\u039C", true},                // micro sign and capital mu
        {u"\u017F", u"S", true},                     // long s
        {u"\u212A", u"k", true},                     // Kelvin sign
        {u"\U00010400", u"\U00010428", true},        // Deseret: folding needs whole code points
        {u"\u00DF", u"ss", false},                   // no full folding: lengths stay
        {u"AM", u"AMX", false},
        {u"", u"", true},
        {u"a\xD800", u"A\xD800", true},  // an unpaired surrogate as it stands
        {u"\xD800", u"\xDC00", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameTextIgnoringCase(c.a, c.b), c.same)
            << std::u16string(c.a).size() << " units vs " << std::u16string(c.b).size();
    }
}

}  // namespace
}  // namespace runtime
