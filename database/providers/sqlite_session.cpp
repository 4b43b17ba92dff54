#include "database/providers/sqlite_session.h"

#include "database/database_error.h"
#include "database/date_time_text.h"
#include "database/tsql/runtime_functions.h"
#include "runtime/unicode.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace database {

namespace {

std::u16string SqliteMessage(sqlite3* db) {
    return runtime::Utf8ToUtf16(db ? sqlite3_errmsg(db) : "out of memory");
}

int ProgressHandler(void* context) {
    return static_cast<TSQLiteSession*>(context)->DeadlinePassed() ? 1 : 0;
}

// The declared type of a result column in upper case; empty for an expression column.
std::string DeclaredTypeOf(sqlite3_stmt* statement, int column) {
    const char* declared = sqlite3_column_decltype(statement, column);
    return runtime::AsciiUpperCase(declared ? declared : "");
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The declared type decides the kind; SQL Server's type names are understood as well, since the
// same schema is written for both databases.
TFieldType KindFromDeclaredType(const std::string& declared) {
    std::string base = declared.substr(0, declared.find('('));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    const bool max = declared.find("MAX") != std::string::npos;
    if (base == "BIT" || base == "BOOL" || base == "BOOLEAN")
        return TFieldType::FtBoolean;
    if (base == "SMALLINT" || base == "TINYINT" || base == "INT2")
        return TFieldType::FtSmallint;
    if (base == "INT" || base == "MEDIUMINT" || base == "INT4")
        return TFieldType::FtInteger;
    if (base.find("INT") != std::string::npos)
        return TFieldType::FtLargeint;  // INTEGER, BIGINT: SQLite integers are 64-bit
    if (base == "MONEY" || base == "SMALLMONEY")
        return TFieldType::FtCurrency;
    if (base == "DECIMAL" || base == "NUMERIC")
        return TFieldType::FtBCD;
    if (base == "DATE")
        return TFieldType::FtDate;
    if (base == "TIME")
        return TFieldType::FtTime;
    if (StartsWith(base, "DATETIME") || base == "SMALLDATETIME" || base == "TIMESTAMP")
        return TFieldType::FtDateTime;
    if (base == "UNIQUEIDENTIFIER")
        return TFieldType::FtGuid;
    if (base == "NTEXT" || ((base == "NVARCHAR" || base == "NATIONAL CHARACTER VARYING") && max))
        return TFieldType::FtWideMemo;
    if (base == "NCHAR" || base == "NVARCHAR" || StartsWith(base, "NATIONAL"))
        return TFieldType::FtWideString;
    if (base == "VARCHAR" && max)
        return TFieldType::FtMemo;
    if (base == "CLOB")
        return TFieldType::FtMemo;
    if (base.find("CHAR") != std::string::npos)
        return TFieldType::FtString;
    if (base.find("TEXT") != std::string::npos)
        return TFieldType::FtWideString;
    if (base.find("BLOB") != std::string::npos || base.find("BINARY") != std::string::npos ||
        base == "IMAGE")
        return TFieldType::FtBytes;
    if (base.find("REAL") != std::string::npos || base.find("FLOA") != std::string::npos ||
        base.find("DOUB") != std::string::npos)
        return TFieldType::FtFloat;
    return TFieldType::FtUnknown;
}

TFieldType KindFromStorage(int storage) {
    switch (storage) {
        case SQLITE_INTEGER:
            return TFieldType::FtLargeint;
        case SQLITE_FLOAT:
            return TFieldType::FtFloat;
        case SQLITE_BLOB:
            return TFieldType::FtBytes;
        default:
            return TFieldType::FtWideString;
    }
}

TFieldType KindFromStaticType(tsql::TValueType type) {
    switch (type) {
        case tsql::TValueType::VtInteger:
            return TFieldType::FtLargeint;
        case tsql::TValueType::VtNumber:
            return TFieldType::FtFloat;
        case tsql::TValueType::VtText:
            return TFieldType::FtWideString;
        case tsql::TValueType::VtDateTime:
            return TFieldType::FtDateTime;
        default:
            return TFieldType::FtUnknown;
    }
}

std::u16string ColumnText(sqlite3_stmt* stmt, int i) {
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, i));
    const int bytes = sqlite3_column_bytes16(stmt, i);
    return text ? std::u16string(text, static_cast<std::size_t>(bytes) / 2) : std::u16string();
}

std::u16string ColumnHex(sqlite3_stmt* stmt, int i) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
    const int size = sqlite3_column_bytes(stmt, i);
    std::u16string out;
    out.reserve(static_cast<std::size_t>(size) * 2);
    for (int k = 0; k < size; ++k) {
        out.push_back(digits[data[k] >> 4]);
        out.push_back(digits[data[k] & 15]);
    }
    return out;
}

void ReadValue(sqlite3_stmt* stmt, int i, TField& field) {
    const int storage = sqlite3_column_type(stmt, i);
    if (storage == SQLITE_NULL) {
        field.SetNull();
        return;
    }
    const TFieldType kind = field.DataType();
    if (kind == TFieldType::FtBytes || storage == SQLITE_BLOB) {
        field.SetText(ColumnHex(stmt, i));
        return;
    }
    if (IsTextType(kind)) {
        field.SetText(ColumnText(stmt, i));
        return;
    }
    if (IsDateTimeType(kind)) {
        if (storage == SQLITE_TEXT) {
            std::u16string text = ColumnText(stmt, i);
            TDateTime value = 0;
            if (TryParseDateTimeText(text, value))
                field.SetDateTime(value);
            else
                field.SetText(std::move(text));  // read as text; AsDateTime reports it
        } else {
            field.SetDateTime(sqlite3_column_double(stmt, i));
        }
        return;
    }
    if (kind == TFieldType::FtBoolean && storage == SQLITE_INTEGER) {
        field.SetBoolean(sqlite3_column_int64(stmt, i) != 0);
        return;
    }
    switch (storage) {
        case SQLITE_INTEGER:
            field.SetInteger(sqlite3_column_int64(stmt, i));
            break;
        case SQLITE_FLOAT:
            field.SetFloat(sqlite3_column_double(stmt, i));
            break;
        default:
            field.SetText(ColumnText(stmt, i));
            break;
    }
}

class TSQLiteCursor : public TProviderCursor {
public:
    TSQLiteCursor(TSQLiteSession& session, sqlite3_stmt* stmt,
                  std::optional<std::chrono::steady_clock::time_point> deadline,
                  const std::vector<tsql::TColumnInfo>& staticColumns)
        : FSession(session), FOwned(stmt, &sqlite3_finalize), FStmt(stmt), FDeadline(deadline) {
        // The first row is read here so that expression columns get their kind from a value.
        FPending = Step();
        const int count = sqlite3_column_count(FStmt);
        FColumns.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(FStmt, i);
            TFieldType kind = KindFromDeclaredType(DeclaredTypeOf(FStmt, i));
            // An expression column has no declared type; the translator's static type of the
            // column (a count is an integer even when its first value is NULL) comes next.
            if (kind == TFieldType::FtUnknown && static_cast<std::size_t>(i) < staticColumns.size())
                kind = KindFromStaticType(staticColumns[static_cast<std::size_t>(i)].Type);
            if (kind == TFieldType::FtUnknown)
                kind = KindFromStorage(FPending ? sqlite3_column_type(FStmt, i) : SQLITE_NULL);
            FColumns.emplace_back(runtime::Utf8ToUtf16(name ? name : ""), kind);
        }
    }

    const std::vector<TField>& Columns() const override { return FColumns; }

    bool Fetch(std::vector<TField>& row) override {
        if (FDone)
            return false;
        if (!FPending && !(FPending = Step())) {
            FDone = true;
            return false;
        }
        FPending = false;
        row.resize(FColumns.size());
        for (std::size_t i = 0; i < FColumns.size(); ++i)
            ReadValue(FStmt, static_cast<int>(i), row[i]);
        return true;
    }

private:
    bool Step() {
        // One deadline for the whole query, from its start to its last row: a query whose rows
        // stream out forever is stopped as surely as one that computes forever.
        FSession.SetDeadline(FDeadline);
        const int rc = sqlite3_step(FStmt);
        const bool timedOut = FSession.DeadlinePassed();
        FSession.StopDeadline();
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        FDone = true;
        if (rc == SQLITE_INTERRUPT && timedOut)
            throw ECommandTimeout(std::string("The query ran longer than its time-out"));
        throw EDatabaseError(SqliteMessage(FSession.Handle()));
    }

    TSQLiteSession& FSession;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> FOwned;
    sqlite3_stmt* FStmt;
    std::optional<std::chrono::steady_clock::time_point> FDeadline;
    std::vector<TField> FColumns;
    bool FPending = false;
    bool FDone = false;
};

}  // namespace

namespace {

// A file: URI naming path, every byte outside the unreserved set escaped.
std::string FileUri(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(digits[c >> 4]);
            uri.push_back(digits[c & 15]);
        }
    }
    return uri;
}

// A database in write-ahead-log mode (both version bytes of its header are 2) whose log is absent:
// everything is in the main file, and a read-only open would still create -wal and -shm files.
bool IsQuietWalDatabase(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    if (!in.read(header, sizeof header) ||
        std::string_view(header, 16) != std::string_view("SQLite format 3\0", 16))
        return false;
    std::error_code ec;
    return header[18] == 2 && header[19] == 2 &&
           !std::filesystem::exists(path.string() + "-wal", ec);
}

}  // namespace

TSQLiteSession::TSQLiteSession(const std::u16string& fileName, int busyTimeoutSeconds) {
    const std::string name = runtime::Utf16ToUtf8(fileName);
    std::error_code ec;
    // sqlite3_open_v2 would accept ":memory:" or an empty name as a fresh database.
    if (name.empty() || !std::filesystem::is_regular_file(std::filesystem::path(name), ec))
        throw EDatabaseError(u"Database file not found: " + fileName);
    // One name, one meaning: the file checked above is the file opened. As an absolute path the
    // name can never read as a URI ("file:other.db?...", when SQLite is built with URIs on).
    const std::filesystem::path path = std::filesystem::absolute(name, ec);
    if (ec)
        throw EDatabaseError(u"Database file not found: " + fileName);
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    std::string target = path.string();
    if (IsQuietWalDatabase(path)) {
        // Nothing to read from a log that does not exist; immutable keeps SQLite from creating
        // one (and its index) beside a database we only read. The price: a writer that starts
        // while the query runs is not seen. With a log present a writer is live, and its files
        // are there already.
        target = FileUri(target) + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(target.c_str(), &FDb, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::u16string message = SqliteMessage(FDb);
        sqlite3_close(FDb);
        FDb = nullptr;
        throw EDatabaseError(message);
    }
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, std::max(0, busyTimeoutSeconds) * 1000);
    sqlite3_progress_handler(FDb, 1000, &ProgressHandler, this);
    try {
        SetUpConnection();
        // Opening is lazy; reading the schema shows at once whether the file is a database.
        sqlite3_stmt* probe = nullptr;
        int prc = sqlite3_prepare_v2(FDb, "PRAGMA schema_version", -1, &probe, nullptr);
        if (prc == SQLITE_OK)
            prc = sqlite3_step(probe);
        sqlite3_finalize(probe);
        if (prc != SQLITE_ROW)
            throw EDatabaseError(SqliteMessage(FDb));
    } catch (...) {
        sqlite3_close(FDb);
        FDb = nullptr;
        throw;
    }
}

TSQLiteSession::~TSQLiteSession() {
    sqlite3_close(FDb);
}

void TSQLiteSession::SetUpConnection() {
    if (tsql::RegisterRuntimeFunctions(FDb) != SQLITE_OK)
        throw EDatabaseError(SqliteMessage(FDb));
    FCatalog = std::make_unique<tsql::TSqliteCatalog>(FDb);
}

std::shared_ptr<const tsql::TTranslation> TSQLiteSession::TranslateStatement(
    const std::u16string& sql) {
    try {
        // One statement's questions about the schema are put to the connection once each.
        const tsql::TRememberingCatalog catalog(*FCatalog);
        return FTranslations.Translate(runtime::Utf16ToUtf8(sql), &catalog);
    } catch (const tsql::ETranslateError& error) {
        throw EDatabaseError(std::string(error.what()));
    }
}

std::optional<std::chrono::steady_clock::time_point> TSQLiteSession::DeadlineAfter(int seconds) {
    if (seconds <= 0)
        return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

void TSQLiteSession::SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    FDeadline = deadline;
}

void TSQLiteSession::StopDeadline() {
    FDeadline.reset();
}

bool TSQLiteSession::DeadlinePassed() const {
    return FDeadline && std::chrono::steady_clock::now() >= *FDeadline;
}

std::unique_ptr<TProviderCursor> TSQLiteSession::Execute(const std::u16string& sql,
                                                         const TCommandOptions& options) {
    const auto translation = TranslateStatement(sql);
    const std::string& text = translation->Sql;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const auto deadline = DeadlineAfter(options.CommandTimeout);
    SetDeadline(deadline);
    int rc = sqlite3_prepare_v2(FDb, text.data(), static_cast<int>(text.size()), &stmt, &tail);
    StopDeadline();
    if (rc != SQLITE_OK)
        throw EDatabaseError(SqliteMessage(FDb));
    if (!stmt)
        throw EDatabaseError(std::string("The query holds no statement"));
    // Only blanks and comments may follow the one statement.
    sqlite3_stmt* next = nullptr;
    const char* end = text.data() + text.size();
    rc = sqlite3_prepare_v2(FDb, tail, static_cast<int>(end - tail), &next, nullptr);
    const bool more = rc != SQLITE_OK || next != nullptr;
    sqlite3_finalize(next);
    if (more) {
        sqlite3_finalize(stmt);
        throw EDatabaseError(std::string("The query holds more than one statement"));
    }
    if (options.ReadOnly && !sqlite3_stmt_readonly(stmt)) {
        sqlite3_finalize(stmt);
        throw EDatabaseError(
            std::string("The query would change the database, but it is read-only"));
    }
    // The cursor owns stmt from here, also when its first step fails.
    return std::make_unique<TSQLiteCursor>(*this, stmt, deadline, translation->Columns);
}

}  // namespace database
