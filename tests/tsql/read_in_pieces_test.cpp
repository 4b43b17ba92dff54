// A statement that sorts its rows before its select list and looks its grouped joins up by a key
// may be read in pieces on connections of their own, one range of the key each, merged by its
// ORDER BY. Read so, it must give the rows of the statement read whole, in the same order, with
// the same columns: on the report's query over a generated substation, and on data with NULL
// keys, keys outside the looked-up table's range, values of every storage class and texts that
// differ only in case or in trailing blanks under each collation.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/database_error.h"
#include "database/providers/sqlite_pieces.h"
#include "database/providers/sqlite_session.h"
#include "database/tsql/sqlite_catalog.h"
#include "report/demo/demo_database.h"
#include "runtime/unicode.h"

namespace {

using database::TSQLiteSession;

struct TRead {
    std::vector<std::pair<std::u16string, database::TFieldType>> Columns;
    std::vector<std::vector<std::u16string>> Rows;  // "NULL" for NULL, else the value's text
};

TRead ReadAll(database::TProviderCursor& cursor) {
    TRead read;
    for (const database::TField& column : cursor.Columns()) {
        read.Columns.emplace_back(column.FieldName(), column.DataType());
    }
    std::vector<database::TField> row = cursor.Columns();
    while (cursor.Fetch(row)) {
        std::vector<std::u16string> values;
        for (const database::TField& field : row) {
            values.push_back(field.IsNull() ? u"NULL" : u"'" + field.AsString() + u"'");
        }
        read.Rows.push_back(std::move(values));
    }
    return read;
}

std::u16string Utf16(const std::string& text) {
    return runtime::Utf8ToUtf16(text);
}

class ReadInPieces : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameterised test's name holds a '/': it must stay one folder, removed whole.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        FDir = std::filesystem::temp_directory_path() /
               ("tsql_pieces_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
        FFile = (FDir / "pieces.db").string();
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    void Write(const std::string& script) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FFile.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // The statement read whole, then in pieces (at most `pieces`, a piece for every `keysEach`
    // keys); both must read alike.
    void ExpectPiecesReadAsWhole(const std::string& sql, int pieces, long long keysEach) {
        TSQLiteSession session(Utf16(FFile), 1);
        session.SetPieces({1, keysEach});
        const auto wholeCursor = session.Execute(Utf16(sql), {});
        const TRead whole = ReadAll(*wholeCursor);
        ASSERT_FALSE(whole.Rows.empty());

        session.SetPieces({pieces, keysEach});
        const auto translation = session.TranslateStatement(Utf16(sql));
        ASSERT_TRUE(translation->Split.has_value()) << sql;
        const auto piecesCursor = database::ReadInPieces(session, translation, std::nullopt);
        ASSERT_NE(piecesCursor, nullptr) << "not read in pieces: " << sql;
        const TRead merged = ReadAll(*piecesCursor);
        EXPECT_EQ(merged.Columns, whole.Columns);
        ASSERT_EQ(merged.Rows.size(), whole.Rows.size());
        for (std::size_t i = 0; i < whole.Rows.size(); ++i) {
            ASSERT_EQ(merged.Rows[i], whole.Rows[i]) << "row " << i << " of " << sql;
        }
        // Execute takes the pieces as well, and gives the same.
        const auto executed = session.Execute(Utf16(sql), {});
        EXPECT_EQ(ReadAll(*executed).Rows, whole.Rows);
    }

    std::filesystem::path FDir;
    std::string FFile;
};

std::string ReportQuery() {
    std::ifstream in(std::string(REPORT_SOURCE_DIR) + "/report/rep28/ADOQuery1.sql",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Rows that tie on the breaker's number and name (equipment of the same name, a breaker in both
// sheets, operations of no equipment) are many: they must come as the whole statement gives them.
TEST_F(ReadInPieces, TheReportQueryReadsAsWholeForAnyNumberOfPieces) {
    report::demo::WriteDemoDatabase(FFile, {260, 1, 11});
    for (const int pieces : {2, 3, 6, 9}) {
        SCOPED_TRACE(pieces);
        ExpectPiecesReadAsWhole(ReportQuery(), pieces, 10);
    }
}

// Keys of the cells: NULL, below and above the readings' keys (whose range sets the pieces'
// bounds), several cells of one key. Num holds every storage class, and texts that tie or not
// by the column's collation; the cells are in the order of their keys, as the parts of the
// report give their rows, so that rows that tie come in one order either way.
const char* kCellsScript = R"(
    CREATE TABLE Cells (Eq INTEGER, Tag TEXT, Num INTEGER COLLATE %s);
    INSERT INTO Cells VALUES (NULL, 'x', 'b'), (NULL, 'X', 2), (-5, 'a', 'B'), (1, 'b', 2.5),
        (2, 'B', NULL), (3, 'c', 'a '), (3, 'C', 'a'), (5, 'd', x'01'), (8, 'e', 7), (9, 'e ', 'A'),
        (12, 'f', -1), (13, 'F', 'a  '), (15, 'g', 2), (20, 'h', x'00ff'), (21, 'i', 'b'),
        (22, 'I', 9007199254740993), (30, 'j', 9007199254740992.0), (31, 'k', NULL),
        (40, 'l', 'ab'), (90, 'm', 'Ab');
    CREATE TABLE Readings (Eq INTEGER, Day TEXT, Value INTEGER);
    INSERT INTO Readings VALUES (1, '1403/02/01', 4), (3, '1403/01/09', 2), (3, '1403/01/01', 3),
        (8, NULL, 6), (13, 'b', 1), (13, 'B', 5), (NULL, '1399/01/01', 1), (22, NULL, 7),
        (30, '1402/12/29', 1), (31, '1400/01/01', 8);
    CREATE INDEX Readings_Eq ON Readings (Eq, Day);
)";

#define CELLS_QUERY(ORDER)                                                                      \
    "SELECT a.*, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = a.Eq) AS N FROM (SELECT c.Tag, " \
    "c.Num, g.First, g.Last, c.Eq FROM Cells c LEFT JOIN (SELECT Eq, MIN(Day) First, MAX(Day) " \
    "Last FROM Readings GROUP BY Eq) g ON c.Eq = g.Eq) a ORDER BY " ORDER

struct TOrderCase {
    const char* Collation;  // of Num
    const char* Query;
};

class ReadInPiecesOrders : public ReadInPieces, public ::testing::WithParamInterface<TOrderCase> {};

TEST_P(ReadInPiecesOrders, MergeByTheOrderSQLiteSorts) {
    char script[2048];
    std::snprintf(script, sizeof script, kCellsScript, GetParam().Collation);
    Write(script);
    ExpectPiecesReadAsWhole(GetParam().Query, 4, 5);
}

INSTANTIATE_TEST_SUITE_P(Collations, ReadInPiecesOrders,
                         ::testing::Values(TOrderCase{"BINARY", CELLS_QUERY("a.Num")},
                                           TOrderCase{"BINARY", CELLS_QUERY("a.Num DESC, a.Tag")},
                                           TOrderCase{"NOCASE", CELLS_QUERY("a.Num")},
                                           TOrderCase{"NOCASE", CELLS_QUERY("a.Num DESC")},
                                           TOrderCase{"RTRIM", CELLS_QUERY("a.Num")},
                                           // A text column sorts without regard to case.
                                           TOrderCase{"BINARY", CELLS_QUERY("a.Tag DESC, a.Eq")},
                                           TOrderCase{"RTRIM", CELLS_QUERY("a.Eq DESC, a.Num")}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// What must be read whole: the pieces would not give the statement's rows, or their order could
// not be told.
TEST_F(ReadInPieces, OnlyWhereThePiecesGiveTheStatementsRows) {
    char script[2048];
    std::snprintf(script, sizeof script, kCellsScript, "BINARY");
    Write(script);
    Write("CREATE VIEW CellsView AS SELECT Eq, Tag, Num FROM Cells;");
    const struct {
        const char* Query;
        bool Split;
    } cases[] = {
        {CELLS_QUERY("a.Num"), true},
        // The clock: each piece would read another moment.
        {"SELECT a.*, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = a.Eq) AS N, GETDATE() AS D "
         "FROM (SELECT c.Tag, c.Num, g.First, c.Eq FROM Cells c LEFT JOIN (SELECT Eq, MIN(Day) "
         "First FROM Readings GROUP BY Eq) g ON c.Eq = g.Eq) a ORDER BY a.Num",
         false},
        // The first rows only.
        {"SELECT TOP 3 a.*, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = a.Eq) AS N FROM (SELECT "
         "c.Tag, c.Num, g.First, c.Eq FROM Cells c LEFT JOIN (SELECT Eq, MIN(Day) First FROM "
         "Readings GROUP BY Eq) g ON c.Eq = g.Eq) a ORDER BY a.Num",
         false},
        // An order by an expression, which the select list does not give.
        {CELLS_QUERY("a.Num + 1"), false},
        // A column of a view: its collation is not known.
        {"SELECT a.*, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = a.Eq) AS N FROM (SELECT c.Tag, "
         "c.Num, g.First, c.Eq FROM CellsView c LEFT JOIN (SELECT Eq, MIN(Day) First FROM "
         "Readings GROUP BY Eq) g ON c.Eq = g.Eq) a ORDER BY a.Num",
         false},
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(FFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const database::tsql::TSqliteCatalog catalog(db);
    for (const auto& c : cases) {
        EXPECT_EQ(database::tsql::Translate(c.Query, &catalog).Split.has_value(), c.Split)
            << c.Query;
    }
    sqlite3_close(db);
}

// Too many keys: the pieces would hold more sorted rows in memory than the whole statement.
// A live log: connections of their own would each read the database as a writer left it at
// another moment.
TEST_F(ReadInPieces, TooManyKeysOrALiveWriteAheadLogAreReadWhole) {
    char script[2048];
    std::snprintf(script, sizeof script, kCellsScript, "BINARY");
    Write(script);
    {
        TSQLiteSession session(Utf16(FFile), 1);
        const auto translation = session.TranslateStatement(Utf16(CELLS_QUERY("a.Num")));
        session.SetPieces({4, 5, 31});  // the readings' keys are 1 to 31
        EXPECT_NE(database::ReadInPieces(session, translation, std::nullopt), nullptr);
        session.SetPieces({4, 5, 30});
        EXPECT_EQ(database::ReadInPieces(session, translation, std::nullopt), nullptr);
    }
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(FFile.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(writer, "PRAGMA journal_mode = WAL; INSERT INTO Cells VALUES (50, 'n', 3);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    {
        TSQLiteSession session(Utf16(FFile), 1);
        session.SetPieces({4, 5});
        const auto translation = session.TranslateStatement(Utf16(CELLS_QUERY("a.Num")));
        ASSERT_TRUE(translation->Split.has_value());
        EXPECT_EQ(database::ReadInPieces(session, translation, std::nullopt), nullptr);
        const auto cursor = session.Execute(Utf16(CELLS_QUERY("a.Num")), {});
        EXPECT_EQ(ReadAll(*cursor).Rows.size(), 21u);
    }
    sqlite3_close(writer);
}

// A piece that fails fails the query, as the whole statement does; a cursor left before its end
// stops its pieces.
TEST_F(ReadInPieces, AnErrorOfAPieceIsTheQuerysAndACursorLeftEarlyStopsItsPieces) {
    char script[2048];
    std::snprintf(script, sizeof script, kCellsScript, "BINARY");
    Write(script);
    // Division by zero fails the query, for the one cell whose key is 15.
    const std::string failing =
        "SELECT a.*, (SELECT COUNT(*) FROM Readings r WHERE r.Eq = a.Eq) AS N, 100 / (a.Eq - 15) "
        "AS Q FROM (SELECT c.Tag, c.Num, g.First, c.Eq FROM Cells c LEFT JOIN (SELECT Eq, MIN(Day) "
        "First FROM Readings GROUP BY Eq) g ON c.Eq = g.Eq) a ORDER BY a.Tag";
    TSQLiteSession session(Utf16(FFile), 1);
    ASSERT_TRUE(session.TranslateStatement(Utf16(failing))->Split.has_value());
    for (const int pieces : {1, 4}) {
        SCOPED_TRACE(pieces);
        session.SetPieces({pieces, 5});
        EXPECT_THROW(
            {
                const auto cursor = session.Execute(Utf16(failing), {});
                ReadAll(*cursor);
            },
            database::EDatabaseError);
    }
    const auto translation = session.TranslateStatement(Utf16(CELLS_QUERY("a.Num")));
    for (int left = 0; left < 3; ++left) {
        const auto cursor = database::ReadInPieces(session, translation, std::nullopt);
        ASSERT_NE(cursor, nullptr);
        std::vector<database::TField> row = cursor->Columns();
        for (int i = 0; i < left; ++i) {
            EXPECT_TRUE(cursor->Fetch(row));
        }
    }  // each cursor ends its pieces' threads as it goes; a thread left running would hang here
}

}  // namespace
