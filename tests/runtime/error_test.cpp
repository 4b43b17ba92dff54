/*
 * Checks that one text comes out of an error as UTF-16 through Message and as UTF-8 through what,
 * also when seen as the base class, and that MessageOf turns a standard exception's bytes into
 * UTF-16.
 */
#include "runtime/error.h"
#include "runtime/e_convert_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The Persian text makes a wrong conversion between UTF-8 and UTF-16 show.
const std::u16string Persian = u"تاریخ نامعتبر: 1403/13/01";
const char* PersianUtf8 =
    "\xD8\xAA\xD8\xA7\xD8\xB1\xDB\x8C\xD8\xAE \xD9\x86\xD8\xA7\xD9\x85\xD8\xB9"
    "\xD8\xAA\xD8\xA8\xD8\xB1: 1403/13/01";

TEST(ErrorBase, OurErrorsGiveOneTextInBothEncodings) {
    const runtime::EConvertError convert(Persian);
    const runtime::EError& base = convert;
    EXPECT_EQ(base.Message(), Persian);
    EXPECT_STREQ(base.what(), PersianUtf8);
    try {
        throw runtime::EConvertError(Persian);
    } catch (const runtime::EError& caught) {
        EXPECT_EQ(caught.Message(), Persian);
    }
}

TEST(ErrorBase, MessageOfAnyException) {
    EXPECT_EQ(runtime::MessageOf(runtime::EConvertError(Persian)), Persian);
    // A runtime_error holds bytes alone, so equality here shows that MessageOf decodes them as
    // UTF-8.
    EXPECT_EQ(runtime::MessageOf(std::runtime_error(PersianUtf8)), Persian);
    EXPECT_EQ(runtime::MessageOf(std::out_of_range("index 7")), u"index 7");
}

}  // namespace
