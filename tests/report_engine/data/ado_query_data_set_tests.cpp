/*
 * Reads a two-row SQLite table through a data set and checks field lookup, values, the end of the
 * rows, reopening and refused queries. The fixture makes the database file, then opens one
 * connection and prepares one query with aliases. Each test wraps that query, or a changed copy of
 * it, in its own data set. Rows can be read only between open and close, and next moves forward
 * one row at a time.
 */
#include "report_engine/data/ado_query_data_set.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QTemporaryDir>

namespace report_engine {
namespace {

class AdoQueryDataSet : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = m_dir.filePath(QStringLiteral("data.db"));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        // Column 1 is NULL in row a and 7 in row b, so one field serves both the null and the
        // integer checks.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE T (Name TEXT, \"0\" INTEGER, \"1\" INTEGER, Man TEXT);"
                               "INSERT INTO T VALUES ('a', 5, NULL, 'hidden'), ('b', 6, 7, 'x');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        m_connection.SetConnectionString(u"Provider=SQLite;Data Source=" + path.toStdU16String());
        m_connection.Open();
        m_query.SetName(QStringLiteral("ADOQuery1"));
        m_query.SetSQL(QStringLiteral("SELECT Name, \"0\", \"1\", Man FROM T ORDER BY Name"));
        // Each pair is a column and then its alias. Column 0 becomes Man, which is also the name
        // of a real text column.
        m_query.SetFieldAliases({{QStringLiteral("0"), QStringLiteral("Man")},
                                 {QStringLiteral("1"), QStringLiteral("Auto")}});
    }

    // Members are destroyed in reverse order, so the connection goes before the folder that holds
    // its file.
    QTemporaryDir m_dir;
    database::TConnection m_connection;
    TrptADOQuery m_query;
};

TEST_F(AdoQueryDataSet, ReadsRowsInOrderWithFieldsByAlias) {
    TrptADOQueryDataSet data(m_query, &m_connection);
    EXPECT_TRUE(data.eof());
    data.open();
    ASSERT_FALSE(data.eof());
    EXPECT_EQ(data.recNo(), 1);
    // The alias list names the pivot columns; an alias hides a column of the same name.
    const int man = data.fieldIndex(QStringLiteral("man"));
    ASSERT_GE(man, 0);
    EXPECT_EQ(data.fieldIndex(QStringLiteral("Man")), man);
    // 5 comes from column 0; the real Man column would have given the text hidden.
    EXPECT_EQ(data.fieldValue(man), TrptValue(5LL));
    EXPECT_EQ(data.fieldKind(man), TrptFieldKind::Integer);
    const int autoCount = data.fieldIndex(QStringLiteral("AUTO"));
    ASSERT_GE(autoCount, 0);
    EXPECT_TRUE(data.fieldValue(autoCount).isNull());
    EXPECT_EQ(data.fieldText(autoCount), QString());
    const int name = data.fieldIndex(QStringLiteral("name"));
    ASSERT_GE(name, 0);
    EXPECT_EQ(data.fieldText(name), QStringLiteral("a"));
    EXPECT_EQ(data.fieldKind(name), TrptFieldKind::Text);
    EXPECT_EQ(data.fieldIndex(QStringLiteral("Missing")), -1);
    data.next();
    EXPECT_EQ(data.recNo(), 2);
    // The index found on the first row still serves after next, so a lookup holds for the whole
    // pass.
    EXPECT_EQ(data.fieldValue(autoCount), TrptValue(7LL));
    data.next();
    EXPECT_TRUE(data.eof());
    // The record number stays at the last row, 2, and does not count the step past the end.
    EXPECT_EQ(data.recNo(), 2);
    // Past the last row every field reads as NULL.
    EXPECT_TRUE(data.fieldValue(man).isNull());
    EXPECT_EQ(data.fieldText(name), QString());
    data.close();
    EXPECT_FALSE(data.active());
    EXPECT_EQ(data.fieldIndex(QStringLiteral("Man")), -1);
    // Each open runs the query anew.
    data.open();
    EXPECT_EQ(data.recNo(), 1);
}

TEST_F(AdoQueryDataSet, RefusesWhatItCannotRunWithAClearMessage) {
    struct Case {
        const char* What;
        std::function<void(TrptADOQuery&)> Change;
        bool Connected;
        const char16_t* Message;
    };
    const Case cases[] = {
        {"own database", [](TrptADOQuery& q) { q.SetDatabase(QStringLiteral("Other")); }, true,
         u"Other"},
        {"parameters",
         [](TrptADOQuery& q) {
             q.SetParameters({{QStringLiteral("p"), {}, {}}});
         },
         true, u"parameters"},
        {"no connection", [](TrptADOQuery&) {}, false, u"no open database connection"},
        {"bad SQL", [](TrptADOQuery& q) { q.SetSQL(QStringLiteral("SELECT * FROM Nowhere")); },
         true, u"Nowhere"},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so one refusal cannot cause the next.
        TrptADOQuery query = m_query;
        c.Change(query);
        TrptADOQueryDataSet data(query, c.Connected ? &m_connection : nullptr);
        try {
            data.open();
            // Reached only when open returns without throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << c.What << ": opened";
        } catch (const TrptDataError& error) {
            EXPECT_NE(error.Message().find(c.Message), std::u16string::npos)
                << c.What << ": " << error.what();
        }
        EXPECT_TRUE(data.eof()) << c.What;
    }
}

}  // namespace
}  // namespace report_engine
