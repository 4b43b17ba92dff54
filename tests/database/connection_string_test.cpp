/*
 * Checks how a connection string is split into keys and values. One test compares three looked-up
 * values for each text in a table, the other expects EDatabaseError for malformed texts.
 */
#include "database/connection_string.h"
#include "database/database_error.h"

#include <gtest/gtest.h>

using namespace database;

namespace {

struct ParseCase {
    const char16_t* text;
    const char16_t* provider;
    const char16_t* catalog;
    const char16_t* source;
};

TEST(ConnectionString, ParsesAsOleDbDoes) {
    // Keys match in any letter case and blanks around keys and values are dropped, but quotes keep
    // them: ' padded ' stays " padded ". A doubled quote stands for one, an empty part between
    // semicolons is skipped, and the last of two equal keys wins.
    const ParseCase cases[] = {
        // The string the program builds, blanks and all.
        {u"Provider = SQLOLEDB;Initial Catalog=Sub;Data Source=SRV\\SQL", u"SQLOLEDB", u"Sub",
         u"SRV\\SQL"},
        {u"provider=SQLite ; INITIAL CATALOG = x ;data source= /tmp/a b.db ", u"SQLite", u"x",
         u"/tmp/a b.db"},
        {u"Provider = ;Initial Catalog=;Data Source=", u"", u"", u""},
        {u"Data Source=\"a;b\";Provider='it''s'", u"it's", u"", u"a;b"},
        {u"Data Source=' padded ' ;;Provider=P;", u"P", u"", u" padded "},
        {u"Provider=first;Provider=second", u"second", u"", u""},
        {u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(std::u16string_view(c.text).begin(), std::u16string_view(c.text).end()));
        const TConnectionString cs = TConnectionString::Parse(c.text);
        EXPECT_EQ(cs.Value(u"Provider"), c.provider);
        // An absent key is expected to read as empty; Find reports the absence.
        EXPECT_EQ(cs.Value(u"Initial Catalog"), c.catalog);
        EXPECT_EQ(cs.Value(u"Data Source"), c.source);
    }
    // "==" is a literal "=" in a key.
    EXPECT_EQ(TConnectionString::Parse(u"a==b=c").Value(u"a=b"), u"c");
    EXPECT_FALSE(TConnectionString::Parse(u"Provider=P").Find(u"Data Source").has_value());
}

TEST(ConnectionString, RefusesWhatItCannotRead) {
    // In turn: no "=", no key, an unclosed quote, and text after the closing quote.
    for (const char16_t* text :
         {u"Provider", u"=value", u"Data Source='open", u"Data Source='a' b"}) {
        SCOPED_TRACE(
            std::string(std::u16string_view(text).begin(), std::u16string_view(text).end()));
        EXPECT_THROW(TConnectionString::Parse(text), EDatabaseError);
    }
}

}  // namespace
