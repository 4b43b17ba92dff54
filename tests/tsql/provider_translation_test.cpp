// The SQLite provider runs every query through the translator.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "database/connection.h"
#include "database/database_error.h"
#include "database/query.h"
#include "runtime/unicode.h"

namespace {

// Creates a throwaway SQLite file through the raw sqlite3 API, then opens it through the provider
// and sends it T-SQL. One test checks the row a translatable query gives; the other checks that
// failing statements raise a database error. Both tests rely on the same two rows, whose names
// differ only in case and whose Kind values differ in type.
class ProviderTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        FFile = std::filesystem::temp_directory_path() /
                ("tsql_provider_" + std::to_string(::getpid()) + ".db");
        // A file left by an interrupted run would make CREATE TABLE fail; removing a file that is
        // absent is no error.
        std::filesystem::remove(FFile);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FFile.c_str(), &db), SQLITE_OK);
        // Kind has no declared type, so 2 stays an integer and 'x' a text.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE Breakers (Id INTEGER, Name TEXT, Kind);"
                               "INSERT INTO Breakers VALUES (1, 'ab', 2), (2, 'AB', 'x');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        FConnection.SetConnectionString(u"Provider=SQLite;Data Source=" +
                                        runtime::Utf8ToUtf16(FFile.string()));
        FConnection.Open();
    }
    void TearDown() override {
        FConnection.Close();
        std::filesystem::remove(FFile);
    }

    database::TConnection FConnection;
    std::filesystem::path FFile;
};

TEST_F(ProviderTranslation, RunsSqlServerQueries) {
    database::TQuery query(&FConnection);
    // Both rows match, and the descending order puts Id 2 first, hence "AB/2". A case-sensitive
    // comparison would give "ab/1".
    query.SetSQL(
        u"SELECT TOP 1 [Name] + N'/' + CAST(Id AS NVARCHAR) AS Label FROM dbo.Breakers "
        u"WHERE Name = 'ab' ORDER BY Id DESC");  // 'AB' equals 'ab'
    query.Open();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName(u"Label").AsString(), u"AB/2");
    query.Next();
    EXPECT_TRUE(query.Eof());
}

TEST_F(ProviderTranslation, ReportsWhatCannotBeTranslatedWithItsPlace) {
    database::TQuery query(&FConnection);
    for (const char16_t* sql : {u"SELECT Id\nFROM Breakers CROSS APPLY Breakers b",
                                u"UPDATE Breakers SET Id = 3", u"SELECT Id FROM Nowhere"}) {
        query.SetSQL(sql);
        try {
            query.Open();
            // Records the failure without leaving the loop, so the remaining statements are still
            // tried.
            ADD_FAILURE() << "opened " << runtime::Utf16ToUtf8(sql);
        } catch (const database::EDatabaseError& error) {
            EXPECT_NE(std::string(error.what()).find("(line "), std::string::npos) << error.what();
        }
        EXPECT_FALSE(query.Active());
    }
    // Errors that only SQLite finds come through as its own message.
    query.SetSQL(u"SELECT Missing FROM Breakers");
    EXPECT_THROW(query.Open(), database::EDatabaseError);
    // A number with a text that is no number fails the query at run time, as on SQL Server.
    query.SetSQL(u"SELECT Id + Kind FROM Breakers ORDER BY Id");
    // Row 1 gives 1 + 2, row 2 fails on 2 + 'x'. Reading to the end catches the error whether Open
    // or a later Next raises it.
    EXPECT_THROW(
        {
            query.Open();
            while (!query.Eof()) {
                query.Next();
            }
        },
        database::EDatabaseError);
}

}  // namespace
