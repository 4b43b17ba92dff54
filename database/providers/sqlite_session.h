#pragma once

#include "database/provider.h"
#include "database/tsql/sqlite_catalog.h"
#include "database/tsql/translator.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace database {

// The embedded provider: Data Source names an existing SQLite database file, which is opened
// read-only (a missing file fails; nothing is ever created). Initial Catalog is ignored.
// Date-time columns hold ISO text ("YYYY-MM-DD HH:MM:SS[.fff]") or a TDateTime number.
class TSQLiteSession : public TProviderSession {
public:
    // Raises EDatabaseError when the file is missing or is not a database.
    explicit TSQLiteSession(const std::u16string& fileName, int busyTimeoutSeconds);
    ~TSQLiteSession() override;

    std::unique_ptr<TProviderCursor> Execute(const std::u16string& sql,
                                             const TCommandOptions& options) override;

    // The query text as it is handed to sqlite3_prepare: every statement passes through here.
    // Queries are written in SQL Server's dialect; the translation is kept per text.
    // Raises EDatabaseError naming what cannot be translated.
    std::shared_ptr<const tsql::TTranslation> TranslateStatement(const std::u16string& sql);

    sqlite3* Handle() const { return FDb; }

    // How many pieces a statement that can be read in pieces (see tsql::TSortedSplit) is read in
    // at most (1: read whole), how many keys of its range a piece is worth at least, and how
    // many keys the range may have at most. Each piece sorts its share of the rows in a
    // temporary b-tree that keeps up to 2 MB of pages in memory before it writes them to a file,
    // as the whole statement's sort does: past some 20,000 rows the pieces together would hold
    // several times the memory of the statement read whole.
    struct TPieces {
        int Most = 1;
        long long KeysEach = 1500;
        long long MostKeys = 20000;
    };
    void SetPieces(const TPieces& pieces) { FPieces = pieces; }
    const TPieces& Pieces() const { return FPieces; }

    // Another connection to the same database, opened and set up as this one, for a piece of a
    // statement; null (and why, in error) when it does not open.
    sqlite3* OpenAnother(std::u16string& error) const;
    // Whether connections of their own read the same rows as this one, one after the other: the
    // database cannot change (opened unchanging), or a connection that has begun to read holds
    // writers off until it ends (not in write-ahead-log mode); texts in UTF-8, as the merge
    // compares them; no temporary objects, which other connections would not see.
    bool ReadsAloneAlike();

    // Progress-handler side of CommandTimeout, used by the cursor around each step. A query's
    // deadline is fixed when it starts (none for 0 seconds).
    static std::optional<std::chrono::steady_clock::time_point> DeadlineAfter(int seconds);
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
    void StopDeadline();
    bool DeadlinePassed() const;

private:
    // Everything a new connection needs before the first statement (functions, collations, limits).
    void SetUpConnection();

    sqlite3* FDb = nullptr;
    std::string FTarget;  // as opened
    int FFlags = 0;
    bool FImmutable = false;
    std::optional<bool> FAloneAlike;  // what does not change of ReadsAloneAlike(), once known
    TPieces FPieces;
    std::unique_ptr<tsql::TSqliteCatalog> FCatalog;
    tsql::TTranslationCache FTranslations;
    std::optional<std::chrono::steady_clock::time_point> FDeadline;
};

}  // namespace database
