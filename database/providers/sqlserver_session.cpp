/*
 * Runs SQL Server statements through ODBC and turns result columns and values into TField objects.
 * Opening the session builds a connection string and connects; Execute then runs one statement and
 * hands it to a TOdbcCursor, which describes the columns, reads rows on demand and frees the
 * statement when destroyed. The session and its cursors share one TSqlServerCursors record: it
 * tells Execute whose rows must be buffered first, and tells the last cursor to close when a
 * read-only transaction can be rolled back. Cursors must be destroyed before their session, since
 * they use its connection and that record.
 */
#include "database/providers/sqlserver_session.h"

#include "database/connection_string.h"
#include "database/database_error.h"
#include "database/date_time_text.h"
#include "database/providers/odbc_connection_string.h"
#include "runtime/unicode.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#ifndef REPORT_TDSODBC_DRIVER
// Used when the build defines no driver of its own. DriverName converts the value from UTF-8, so a
// definition has to be a narrow string literal.
#define REPORT_TDSODBC_DRIVER "FreeTDS"
#endif

namespace database {

namespace {

// Buffers are reinterpreted between SQLWCHAR and char16_t throughout, which would garble text and
// lengths if the two differed in size.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t),
              "the driver manager must use 2-byte wide characters");

// The ODBC calls take non-const pointers, hence the non-const string. The result is good only
// until the string is resized or destroyed.
SQLWCHAR* Wide(std::u16string& s) {
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

// The driver's diagnostics joined; SQLSTATE of the first record in state.
std::u16string Diagnostics(SQLSMALLINT type, SQLHANDLE handle,
                           std::u16string* firstState = nullptr) {
    // Reads records from 1 until the driver has no more, at most eight. With no record at all
    // firstState is left as it was, which in Fail means empty, so no time-out is recognised.
    std::u16string out;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                            static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        const std::u16string stateText(reinterpret_cast<const char16_t*>(state), 5);
        if (record == 1 && firstState)
            *firstState = stateText;
        if (!out.empty())
            out += u"\n";
        // The driver reports the full message length even when the text was cut to fit. A message
        // of 1500 characters leaves 1023 and a NUL in the buffer, so 1023 are copied; using length
        // itself would read past the end.
        const auto shown =
            static_cast<std::size_t>(std::min<SQLSMALLINT>(length, std::size(message) - 1));
        out += u"[" + stateText + u"] " +
               std::u16string(reinterpret_cast<const char16_t*>(message), shown);
    }
    return out.empty() ? u"Unknown ODBC error" : out;
}

// Picks the exception class from the first record's SQLSTATE: HYT00 and HYT01 are ODBC's time-out
// states. Connecting passes command as false, so a login that times out is an EDatabaseError and
// not a command time-out. The diagnostics must be read before the handle is freed, so callers
// clean up after this has thrown.
[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const char16_t* what,
                       bool command = true) {
    std::u16string state;
    const std::u16string details = Diagnostics(type, handle, &state);
    if (command && (state == u"HYT00" || state == u"HYT01"))
        throw ECommandTimeout(std::u16string(what) + u": " + details);
    throw EDatabaseError(std::u16string(what) + u": " + details);
}

// The kind chosen here also decides, in ReadColumn, how the value is fetched. A wrong mapping
// therefore changes the conversion asked of the driver, not just the label of the field.
TFieldType KindFromSqlType(SQLSMALLINT type, SQLULEN size) {
    switch (type) {
        case SQL_CHAR:
        case SQL_VARCHAR:
            // Size 0 stands for a column without a fixed limit, such as varchar(max). So
            // varchar(50) becomes a string, while sizes 0 and 8001 become memos. The wide types
            // below do the same with 4000, as their size counts two-byte characters.
            return size == 0 || size > 8000 ? TFieldType::FtMemo : TFieldType::FtString;
        case SQL_LONGVARCHAR:
            return TFieldType::FtMemo;
        case SQL_WCHAR:
        case SQL_WVARCHAR:
            return size == 0 || size > 4000 ? TFieldType::FtWideMemo : TFieldType::FtWideString;
        case SQL_WLONGVARCHAR:
        case -152:  // xml
            return TFieldType::FtWideMemo;
        case SQL_TINYINT:
        case SQL_SMALLINT:
            return TFieldType::FtSmallint;
        case SQL_INTEGER:
            return TFieldType::FtInteger;
        case SQL_BIGINT:
            return TFieldType::FtLargeint;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return TFieldType::FtFloat;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            // MONEY arrives as DECIMAL(19,4), SMALLMONEY as DECIMAL(10,4); told apart by the type
            // name below.
            return TFieldType::FtBCD;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return TFieldType::FtDate;
        case SQL_TYPE_TIME:
        case SQL_TIME:
        case -154:  // time(n)
            return TFieldType::FtTime;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
        case -155:  // datetimeoffset
            return TFieldType::FtDateTime;
        case SQL_BIT:
            return TFieldType::FtBoolean;
        case SQL_GUID:
            return TFieldType::FtGuid;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return TFieldType::FtBytes;
        default:
            return TFieldType::FtWideString;  // read as text: sql_variant and the like
    }
}

}  // namespace

// A running statement of the session (below).
class TOdbcCursor;

// The open queries of one session. A rollback closes every cursor of the connection, so the
// read-only transaction ends with the last of them.
struct TSqlServerCursors {
    TOdbcCursor* Pending = nullptr;  // the cursor whose rows are still coming from the server
    // Counts every attached cursor until it is destroyed, also those that are buffered or read to
    // the end.
    int Open = 0;
    bool ReadOnly = true;  // the mode the open cursors run in
};

class TOdbcCursor : public TProviderCursor {
public:
    // Settles each column's field kind and raw SQL type before a row is read. When this throws,
    // the destructor does not run, so freeing the statement stays with Execute.
    TOdbcCursor(SQLHDBC dbc, SQLHSTMT stmt, bool rollBack)
        : FDbc(dbc), FStmt(stmt), FRollBack(rollBack) {
        SQLSMALLINT count = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(FStmt, &count)))
            Fail(SQL_HANDLE_STMT, FStmt, u"Reading the result columns failed");
        // A batch may open with row counts (SET NOCOUNT OFF); the first result with columns is the
        // one.
        while (count == 0) {
            const SQLRETURN rc = SQLMoreResults(FStmt);
            // No result in the batch has columns. The whole batch has run by now, and FColumns
            // stays empty, so Fetch reports the end at once.
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                Fail(SQL_HANDLE_STMT, FStmt, u"The query failed");
            SQLNumResultCols(FStmt, &count);
        }
        FSqlTypes.resize(static_cast<std::size_t>(count));
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
            SQLWCHAR name[512] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(SQLDescribeColW(FStmt, i, name,
                                               static_cast<SQLSMALLINT>(std::size(name)),
                                               &nameLength, &type, &size, &digits, &nullable)))
                Fail(SQL_HANDLE_STMT, FStmt, u"Reading the result columns failed");
            TFieldType kind = KindFromSqlType(type, size);
            if (kind == TFieldType::FtBCD) {
                SQLWCHAR typeName[64] = {};
                SQLSMALLINT typeNameLength = 0;
                // This call takes the buffer size in bytes, whereas SQLDescribeColW above counts
                // characters. If the type name cannot be read, the column simply stays FtBCD.
                if (SQL_SUCCEEDED(SQLColAttributeW(FStmt, i, SQL_DESC_TYPE_NAME, typeName,
                                                   sizeof typeName, &typeNameLength, nullptr))) {
                    const std::u16string_view typeText(reinterpret_cast<const char16_t*>(typeName));
                    if (runtime::AsciiEqualNoCase(typeText, u"money") ||
                        runtime::AsciiEqualNoCase(typeText, u"smallmoney"))
                        kind = TFieldType::FtCurrency;
                }
            }
            // nameLength is the full length too, so a name longer than 511 characters is cut to
            // what the buffer holds.
            const auto shown =
                static_cast<std::size_t>(std::min<SQLSMALLINT>(nameLength, std::size(name) - 1));
            FColumns.emplace_back(std::u16string(reinterpret_cast<const char16_t*>(name), shown),
                                  kind);
            FSqlTypes[i - 1] = type;
        }
    }

    // The statement is freed before the rollback, and the rollback waits until no cursor is left,
    // because it would close the others on the connection. With two read-only cursors open,
    // closing the first takes Open from 2 to 1 and leaves the transaction alone; closing the
    // second rolls it back.
    ~TOdbcCursor() override {
        SQLCloseCursor(FStmt);  // cancels the rows still coming
        SQLFreeHandle(SQL_HANDLE_STMT, FStmt);
        // A cursor that was not attached was not counted, so it must not lower the count.
        if (!FCursors)
            return;
        Release();
        if (--FCursors->Open == 0 && FRollBack)
            SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
    }

    // Counts the cursor among the session's open ones, from when it is fully made.
    void Attach(TSqlServerCursors& cursors) {
        FCursors = &cursors;
        ++cursors.Open;
        // A cursor without columns has no rows to wait for; it counts as open but does not need
        // buffering.
        if (!FColumns.empty())
            cursors.Pending = this;
    }

    // Reads the rest of the rows into memory, so the connection is free for another statement.
    // A failure on the way is raised where the rows end, as it would have been.
    void Buffer() {
        // Only the rows not fetched yet are read, so a reader in the middle of the result goes on
        // at its next row. From here on Fetch takes rows from memory and no longer touches the
        // driver.
        FBuffered = true;
        try {
            // Starting from a copy of FColumns gives each stored row its field names and kinds,
            // since Fetch later replaces the caller's whole row with it.
            std::vector<TField> row = FColumns;
            while (FetchFromDriver(row))
                FRows.push_back(row);
        } catch (...) {
            // The error belongs to this cursor's reader, not to the statement about to run, so it
            // is kept. The rows read before it stay available: if the third row fails, Fetch gives
            // two rows and then raises.
            FFailure = std::current_exception();
            FFinished = true;
            Release();
        }
    }

    const std::vector<TField>& Columns() const override { return FColumns; }

    bool Fetch(std::vector<TField>& row) override {
        if (!FBuffered)
            return FetchFromDriver(row);
        if (FNextRow < FRows.size()) {
            row = std::move(FRows[FNextRow++]);
            return true;
        }
        FRows.clear();
        // The exchange empties FFailure, so the error is raised once and a further Fetch returns
        // false.
        if (FFailure)
            std::rethrow_exception(std::exchange(FFailure, nullptr));
        return false;
    }

private:
    // The check matters because a newer cursor may have become Pending since this one was buffered
    // or finished; closing the older one must not clear that.
    void Release() {
        if (FCursors && FCursors->Pending == this)
            FCursors->Pending = nullptr;
    }

    // Fills row with the next row and returns true, or returns false at the end. Fetch calls it
    // directly for an unbuffered cursor, Buffer in a loop.
    bool FetchFromDriver(std::vector<TField>& row) {
        if (FColumns.empty() || FFinished)
            return false;
        const SQLRETURN rc = SQLFetch(FStmt);
        if (rc == SQL_NO_DATA) {
            // Both steps come before FinishBatch because that may throw. The cursor then already
            // counts as finished, and the next Execute does not try to buffer it.
            FFinished = true;
            Release();
            FinishBatch();
            return false;
        }
        if (!SQL_SUCCEEDED(rc))
            Fail(SQL_HANDLE_STMT, FStmt, u"Reading a row failed");
        row.resize(FColumns.size());
        // Columns are read from left to right, each once: many ODBC drivers let SQLGetData move
        // only forward through a row.
        for (std::size_t i = 0; i < FColumns.size(); ++i)
            ReadColumn(static_cast<SQLUSMALLINT>(i + 1), FColumns[i].DataType(), FSqlTypes[i],
                       row[i]);
        return true;
    }

    // The rows are read only when the rest of the batch ran too: a statement after the result
    // that fails (a later SELECT, a RAISERROR) reports its error only in its own result, which
    // closing the cursor would drop unseen.
    void FinishBatch() {
        // Further results are passed over without reading their rows; only their errors matter
        // here.
        for (;;) {
            const SQLRETURN rc = SQLMoreResults(FStmt);
            if (rc == SQL_NO_DATA)
                return;
            if (!SQL_SUCCEEDED(rc))
                Fail(SQL_HANDLE_STMT, FStmt, u"The query failed");
        }
    }

    // Reads the whole value in pieces; false for NULL.
    bool ReadText(SQLUSMALLINT column, std::u16string& out) {
        // An empty string and NULL both leave out empty; the return value alone tells them apart.
        out.clear();
        char16_t buffer[4096];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc =
                SQLGetData(FStmt, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA)
                return true;
            if (!SQL_SUCCEEDED(rc))
                Fail(SQL_HANDLE_STMT, FStmt, u"Reading a value failed");
            if (indicator == SQL_NULL_DATA)
                return false;
            // The indicator gives the bytes left before this call, or SQL_NO_TOTAL when unknown.
            // For 10000 characters it is 20000, which exceeds the buffer, so 4095 are taken; the
            // next call takes 4095 more, and the last reports 3620 bytes, giving 1810. SQL_SUCCESS
            // marks the last piece, while a truncated one comes with SQL_SUCCESS_WITH_INFO and
            // keeps the loop going.
            const std::size_t capacity =
                std::size(buffer) - 1;  // the driver always ends the piece with NUL
            std::size_t got = capacity;
            if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) / 2 <= capacity)
                got = static_cast<std::size_t>(indicator) / 2;
            out.append(buffer, got);
            if (rc == SQL_SUCCESS)
                return true;
        }
    }

    // Works like ReadText but writes two hex digits per byte, so the byte 0x3F becomes "3F".
    // Binary pieces carry no terminator, so the whole buffer counts: 5000 bytes arrive as 4096 and
    // then 904.
    bool ReadBinary(SQLUSMALLINT column, std::u16string& hex) {
        static const char16_t digits[] = u"0123456789ABCDEF";
        hex.clear();
        unsigned char buffer[4096];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc =
                SQLGetData(FStmt, column, SQL_C_BINARY, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA)
                return true;
            if (!SQL_SUCCEEDED(rc))
                Fail(SQL_HANDLE_STMT, FStmt, u"Reading a value failed");
            if (indicator == SQL_NULL_DATA)
                return false;
            std::size_t got = sizeof buffer;
            if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) <= sizeof buffer)
                got = static_cast<std::size_t>(indicator);
            for (std::size_t k = 0; k < got; ++k) {
                hex.push_back(digits[buffer[k] >> 4]);
                hex.push_back(digits[buffer[k] & 15]);
            }
            if (rc == SQL_SUCCESS)
                return true;
        }
    }

    // For C types of fixed size, which arrive in one call. T must match cType, as the driver
    // writes straight into value. On NULL it returns false and the caller must not use value.
    template <typename T>
    bool ReadFixed(SQLUSMALLINT column, SQLSMALLINT cType, T& value) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(FStmt, column, cType, &value, sizeof value, &indicator);
        if (!SQL_SUCCEEDED(rc))
            Fail(SQL_HANDLE_STMT, FStmt, u"Reading a value failed");
        return indicator != SQL_NULL_DATA;
    }

    void ReadColumn(SQLUSMALLINT column, TFieldType kind, SQLSMALLINT sqlType, TField& field) {
        // Setting null first covers every branch: the readers return false for NULL, and the field
        // is then left as it is. It also removes the previous row's value when the caller reuses
        // the row.
        field.SetNull();
        switch (kind) {
            case TFieldType::FtSmallint:
            case TFieldType::FtInteger:
            case TFieldType::FtLargeint: {
                // All integer kinds are fetched as 64 bits and the driver widens the smaller ones,
                // so one branch serves them all.
                SQLBIGINT v = 0;
                if (ReadFixed(column, SQL_C_SBIGINT, v))
                    field.SetInteger(v);
                return;
            }
            case TFieldType::FtFloat: {
                SQLDOUBLE v = 0;
                if (ReadFixed(column, SQL_C_DOUBLE, v))
                    field.SetFloat(v);
                return;
            }
            case TFieldType::FtBoolean: {
                unsigned char v = 0;
                if (ReadFixed(column, SQL_C_BIT, v))
                    field.SetBoolean(v != 0);
                return;
            }
            case TFieldType::FtDate:
            case TFieldType::FtDateTime:
                // A plain date is read through the same timestamp struct as a date with time. Only
                // datetimeoffset goes on to the text branch, where its offset can be cut off.
                if (sqlType != -155) {
                    SQL_TIMESTAMP_STRUCT v{};
                    if (ReadFixed(column, SQL_C_TYPE_TIMESTAMP, v))
                        field.SetDateTime(
                            EncodeDateTimeValue(v.year, v.month, v.day, v.hour, v.minute, v.second,
                                                static_cast<int>((v.fraction + 500000) / 1000000)));
                    return;
                }
                [[fallthrough]];
            case TFieldType::FtTime: {
                // Times and offsets as text; the offset is dropped, the local clock reading kept.
                std::u16string text;
                if (ReadText(column, text)) {
                    // Only a last space followed by a sign starts an offset: "2024-05-01 13:45:00
                    // +02:00" is cut to "2024-05-01 13:45:00". Without an offset the last space
                    // stands before the time's first digit, and the text stays whole.
                    std::u16string_view clock = text;
                    const std::size_t offset = text.find_last_of(u' ');
                    if (offset != std::u16string::npos && offset + 1 < text.size() &&
                        (text[offset + 1] == u'+' || text[offset + 1] == u'-'))
                        clock = clock.substr(0, offset);
                    TDateTime value = 0;
                    // Text that cannot be parsed is stored as it came, offset included, so the
                    // value is not lost. clock points into text, so the move has to come after the
                    // parsing.
                    if (TryParseDateTimeText(clock, value))
                        field.SetDateTime(value);
                    else
                        field.SetText(std::move(text));
                }
                return;
            }
            case TFieldType::FtBytes: {
                std::u16string hex;
                if (ReadBinary(column, hex))
                    field.SetText(std::move(hex));
                return;
            }
            default: {
                // Text, exact decimals, money and GUIDs keep the server's own digits.
                std::u16string text;
                if (ReadText(column, text))
                    field.SetText(std::move(text));
                return;
            }
        }
    }

    SQLHDBC FDbc;
    SQLHSTMT FStmt;
    bool FRollBack;
    bool FFinished = false;
    std::vector<TField> FColumns;
    // Kept beside the kinds because FtDateTime alone does not tell datetimeoffset from the other
    // date types.
    std::vector<SQLSMALLINT> FSqlTypes;
    TSqlServerCursors* FCursors = nullptr;
    bool FBuffered = false;
    std::vector<std::vector<TField>> FRows;  // read ahead by Buffer
    std::size_t FNextRow = 0;
    // A failure met by Buffer, held until Fetch has given out the buffered rows.
    std::exception_ptr FFailure;
};

std::u16string TSqlServerSession::DriverName() {
    return runtime::Utf8ToUtf16(REPORT_TDSODBC_DRIVER);
}

TSqlServerSession::TSqlServerSession(const TOpenRequest& request) {
    const TConnectionString& cs = *request.ConnectionString;
    TOdbcLogin login;
    const std::u16string driver = DriverName();
    const std::u16string database = cs.Value(u"Initial Catalog");
    login.Driver = driver;
    login.Address = ParseSqlServerDataSource(cs.Value(u"Data Source"));
    login.Database = database;
    login.UserID = request.UserID;
    login.Password = request.Password;
    std::u16string odbc = BuildOdbcConnectionString(login);

    // The handles stay in locals until the connection stands. The destructor does not run for a
    // constructor that throws, so the catch block has to free whatever was allocated, connection
    // before environment.
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    try {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            throw EDatabaseError(std::string("The ODBC driver manager could not start"));
        // ODBC requires the version to be set before a connection handle is allocated from the
        // environment.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
            Fail(SQL_HANDLE_ENV, env, u"The ODBC connection could not be made");
        // The login time-out works only when set before connecting.
        SQLSetConnectAttrW(
            dbc, SQL_ATTR_LOGIN_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(request.ConnectionTimeout)), 0);
        SQLSetConnectAttrW(dbc, SQL_ATTR_ACCESS_MODE,
                           reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
        const SQLRETURN rc =
            SQLDriverConnectW(dbc, nullptr, Wide(odbc), static_cast<SQLSMALLINT>(odbc.size()),
                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        // The string holds the password, so it is wiped before the result is even checked. The
        // wipe in the catch block covers errors raised before this point.
        runtime::SecureWipe(odbc);
        if (!SQL_SUCCEEDED(rc))
            Fail(SQL_HANDLE_DBC, dbc, u"Connecting to the server failed", false);
    } catch (...) {
        runtime::SecureWipe(odbc);
        if (dbc != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw;
    }
    FEnv = env;
    FDbc = dbc;
    FCursors = std::make_unique<TSqlServerCursors>();
}

// Every cursor must be gone by now, as its destructor still uses the connection and the record
// that FCursors owns.
TSqlServerSession::~TSqlServerSession() {
    SQLDisconnect(static_cast<SQLHDBC>(FDbc));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(FDbc));
    SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(FEnv));
}

std::unique_ptr<TProviderCursor> TSqlServerSession::Execute(const std::u16string& sql,
                                                            const TCommandOptions& options) {
    auto dbc = static_cast<SQLHDBC>(FDbc);
    TSqlServerCursors& cursors = *FCursors;
    // Has to come before the new statement is run, because the connection carries the rows of one
    // statement at a time. It leaves Pending null, whether the reading succeeds or fails.
    if (cursors.Pending)
        cursors.Pending->Buffer();
    if (cursors.Open > 0 && cursors.ReadOnly != options.ReadOnly)
        throw EDatabaseError(std::string(
            "A read-only and a writable query cannot be open at once on one connection"));
    // A read-only query runs in a transaction that is always rolled back; the mode changes only
    // while no query is open, since the change would end their transaction.
    const bool first = cursors.Open == 0;
    // With auto-commit off the first statement opens a transaction, which later read-only queries
    // join while a cursor is open. With it on, the statements of a writable query commit by
    // themselves.
    if (first) {
        SQLSetConnectAttrW(
            dbc, SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(options.ReadOnly ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON),
            0);
        cursors.ReadOnly = options.ReadOnly;
    }
    // Only the first query may roll back when it fails. Otherwise other cursors share the
    // transaction and would be closed with it; the last of them does the rollback.
    const bool rollBackOnFailure = first && options.ReadOnly;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        Fail(SQL_HANDLE_DBC, dbc, u"The statement could not be prepared");
    try {
        SQLSetStmtAttrW(stmt, SQL_ATTR_CURSOR_TYPE,
                        reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
        SQLSetStmtAttrW(stmt, SQL_ATTR_CONCURRENCY,
                        reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
        SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(options.CommandTimeout)),
                        0);
        // A copy, since Wide needs a string that is not const.
        std::u16string text = sql;
        const SQLRETURN rc = SQLExecDirectW(stmt, Wide(text), static_cast<SQLINTEGER>(text.size()));
        // SQL_NO_DATA is no failure: ODBC returns it for an UPDATE or DELETE that touched no rows.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            Fail(SQL_HANDLE_STMT, stmt, u"The query failed");
    } catch (...) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (rollBackOnFailure)
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        throw;
    }
    // The cursor owns stmt from here; when its constructor fails, unique ownership has not started.
    std::unique_ptr<TOdbcCursor> cursor;
    try {
        cursor = std::make_unique<TOdbcCursor>(dbc, stmt, options.ReadOnly);
    } catch (...) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (rollBackOnFailure)
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        throw;
    }
    // Comes last, so a query that failed on the way is neither counted nor left as Pending.
    cursor->Attach(cursors);
    return cursor;
}

}  // namespace database
