#include "database/providers/sqlite_pieces.h"

#include "database/database_error.h"
#include "database/providers/sqlite_session.h"
#include "database/providers/sqlite_values.h"
#include "runtime/unicode.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace database {

namespace {

using TClock = std::chrono::steady_clock;
using TOrderKey = tsql::TSortedSplit::TOrderKey;

struct TValueFree {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
// A value of the ORDER BY as the piece's statement gave it, texts in UTF-8.
struct TKeyValue {
    int Type = SQLITE_NULL;
    sqlite3_int64 Integer = 0;
    double Real = 0;
    std::string Bytes;
};

// A row as its piece gave it: the statement's columns, each value a copy of its own (a protected
// value, which any thread may read; texts already in UTF-16, as fields take them), the values
// that it is merged by, and the number of its part.
struct TRow {
    std::vector<std::unique_ptr<sqlite3_value, TValueFree>> Values;
    std::vector<TKeyValue> Keys;
    sqlite3_int64 Part = 0;
};

// A column of the current row as a value to merge by.
TKeyValue KeyValueOf(sqlite3_stmt* statement, int column) {
    TKeyValue value;
    value.Type = sqlite3_column_type(statement, column);
    if (value.Type == SQLITE_INTEGER) {
        value.Integer = sqlite3_column_int64(statement, column);
    } else if (value.Type == SQLITE_FLOAT) {
        value.Real = sqlite3_column_double(statement, column);
    } else if (value.Type != SQLITE_NULL) {
        const void* bytes = value.Type == SQLITE_TEXT
                                ? static_cast<const void*>(sqlite3_column_text(statement, column))
                                : sqlite3_column_blob(statement, column);
        const int size = sqlite3_column_bytes(statement, column);
        if (bytes != nullptr && size > 0) {
            value.Bytes.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
        }
    }
    return value;
}

// Rows a piece reads ahead of the merge at most; it reads on once the merge has taken half.
constexpr std::size_t MaxAhead = 64;
constexpr std::size_t ReadOnAt = MaxAhead / 2;
constexpr std::size_t Batch = 32;

struct TPiece {
    const std::string* Sql = nullptr;
    std::vector<long long> Bounds;  // ?1 and ?2, as the piece has them
    std::thread Thread;
    // Guarded by the run's mutex:
    bool Answered = false;  // ready to read, or failed to get there
    bool Failed = false;
    std::vector<TColumnDeclaration> Columns;
    std::deque<TRow> Rows;
    std::vector<TRow> Spent;       // rows the merge has read, freed by the piece's thread
    std::condition_variable Room;  // the merge took enough rows for the piece to read on
    bool Ended = false;
    std::u16string Error;  // why the piece ended early; empty when it read all its rows
    bool TimedOut = false;
};

// The pieces and their threads. Each piece begins to read on its connection, then waits until
// every piece has begun: as long as one connection reads, no writer can finish a change (outside
// write-ahead-log mode), so every piece reads the database as it was when the first began.
class TPieceRun {
public:
    // cacheKiB: each piece's cache of pages.
    TPieceRun(TSQLiteSession& session, const tsql::TSortedSplit& split, long long cacheKiB,
              std::optional<TClock::time_point> deadline)
        : FSession(session), FSplit(split), FCacheKiB(cacheKiB), FDeadline(deadline) {}
    ~TPieceRun() { Stop(); }
    TPieceRun(const TPieceRun&) = delete;
    TPieceRun& operator=(const TPieceRun&) = delete;

    void Add(const std::string& sql, std::vector<long long> bounds) {
        auto piece = std::make_unique<TPiece>();
        piece->Sql = &sql;
        piece->Bounds = std::move(bounds);
        FPieces.push_back(std::move(piece));
    }

    // Starts every piece and lets them read once all have begun; false, with none left running,
    // when one of them could not begin.
    bool Start() {
        for (const auto& piece : FPieces) {
            TPiece* const started = piece.get();
            try {
                piece->Thread = std::thread([this, started] { Run(*started); });
            } catch (const std::system_error&) {
                // No thread for it (the system has none to give): it cannot begin.
                const std::lock_guard<std::mutex> lock(FMutex);
                piece->Answered = true;
                piece->Failed = true;
            }
        }
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [this] {
            return std::all_of(FPieces.begin(), FPieces.end(),
                               [](const auto& piece) { return piece->Answered; });
        });
        const bool begun = std::none_of(FPieces.begin(), FPieces.end(),
                                        [](const auto& piece) { return piece->Failed; });
        const std::size_t width = FPieces.front()->Columns.size();
        const bool alike = std::all_of(FPieces.begin(), FPieces.end(), [&](const auto& piece) {
            return piece->Columns.size() == width;
        });
        if (!begun || !alike) {
            lock.unlock();
            Stop();
            return false;
        }
        FGo = true;
        lock.unlock();
        FChanged.notify_all();
        return true;
    }

    const std::vector<TColumnDeclaration>& Columns() const { return FPieces.front()->Columns; }

    // A row that Next() gave, read: its piece's thread frees it, as it made it. Memory freed on
    // another thread than the one that took it goes to that thread's own caches, where it would
    // hold the piece's pools of memory the whole run.
    void Spend(std::size_t from, TRow row) {
        const std::lock_guard<std::mutex> lock(FMutex);
        FPieces[from]->Spent.push_back(std::move(row));
    }

    // Waits until every piece has a row or has ended, and takes the row that comes first by
    // before(a, b) (of rows that tie, the earlier piece's), and the number of its piece; false
    // when every piece has ended. Raises the error of a piece that ended early.
    template <typename Before>
    bool Next(TRow& row, std::size_t& from, const Before& before) {
        std::unique_lock<std::mutex> lock(FMutex);
        FArrived.wait(lock, [this] {
            return std::all_of(FPieces.begin(), FPieces.end(), [](const auto& piece) {
                return !piece->Rows.empty() || piece->Ended;
            });
        });
        TPiece* first = nullptr;
        for (std::size_t i = 0; i < FPieces.size(); ++i) {
            const auto& piece = FPieces[i];
            if (piece->Rows.empty()) {
                if (piece->TimedOut) {
                    throw ECommandTimeout(std::string("The query ran longer than its time-out"));
                }
                if (!piece->Error.empty()) {
                    throw EDatabaseError(piece->Error);
                }
                continue;
            }
            if (first == nullptr || before(piece->Rows.front(), first->Rows.front())) {
                first = piece.get();
                from = i;
            }
        }
        if (first == nullptr) {
            return false;
        }
        row = std::move(first->Rows.front());
        first->Rows.pop_front();
        if (first->Rows.size() == ReadOnAt) {
            first->Room.notify_one();
        }
        return true;
    }

private:
    static int Progress(void* context) {
        const auto* run = static_cast<const TPieceRun*>(context);
        return run->FStopping.load() || run->DeadlinePassed() ? 1 : 0;
    }

    bool DeadlinePassed() const { return FDeadline && TClock::now() >= *FDeadline; }

    void Run(TPiece& piece) {
        std::u16string error;
        sqlite3* const db = FSession.OpenAnother(error);
        sqlite3_stmt* statement = nullptr;
        std::vector<TColumnDeclaration> columns;
        bool ready = false;
        if (db != nullptr) {
            sqlite3_progress_handler(db, 1000, &TPieceRun::Progress, this);
            // The pieces share the connection's cache of pages between them.
            const std::string cache = "PRAGMA main.cache_size = -" + std::to_string(FCacheKiB);
            sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr);
            // The read begins here and lasts until the connection closes.
            ready = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                    !FirstValueText(db, "SELECT count(*) FROM sqlite_schema").empty() &&
                    sqlite3_prepare_v2(db, piece.Sql->c_str(), static_cast<int>(piece.Sql->size()),
                                       &statement, nullptr) == SQLITE_OK &&
                    statement != nullptr;
            for (std::size_t i = 0; ready && i < piece.Bounds.size(); ++i) {
                ready = sqlite3_bind_int64(statement, static_cast<int>(i) + 1, piece.Bounds[i]) ==
                        SQLITE_OK;
            }
            for (int i = 0; ready && i < sqlite3_column_count(statement); ++i) {
                columns.push_back(DeclarationOf(statement, i));
            }
        }
        bool reading = false;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            piece.Answered = true;
            piece.Failed = !ready;
            piece.Columns = std::move(columns);
            FChanged.notify_all();
            if (ready) {
                FChanged.wait(lock, [this] { return FGo || FStopping.load(); });
                reading = FGo && !FStopping.load();
            }
        }
        bool timedOut = false;
        const int width =
            reading ? sqlite3_column_count(statement) - (FSplit.PartColumn ? 1 : 0) : 0;
        // Rows go to the merge in batches, the first at once: the merge waits for every piece
        // that has no row, and a row at a time would wake it for each.
        std::vector<TRow> batch;
        bool sent = false;
        const auto send = [&] {
            std::unique_lock<std::mutex> lock(FMutex);
            if (piece.Rows.size() >= MaxAhead) {
                piece.Room.wait(lock,
                                [&] { return piece.Rows.size() <= ReadOnAt || FStopping.load(); });
            }
            if (FStopping.load()) {
                return false;
            }
            for (TRow& row : batch) {
                piece.Rows.push_back(std::move(row));
            }
            batch.clear();
            sent = true;
            std::vector<TRow> spent;
            spent.swap(piece.Spent);
            lock.unlock();
            FArrived.notify_one();
            return true;
        };
        while (reading) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW) {
                TRow row;
                for (const TOrderKey& key : FSplit.Order) {
                    row.Keys.push_back(KeyValueOf(statement, static_cast<int>(key.Column)));
                }
                if (FSplit.PartColumn) {
                    row.Part = sqlite3_column_int64(statement, width);
                }
                row.Values.reserve(static_cast<std::size_t>(width));
                for (int i = 0; i < width; ++i) {
                    row.Values.emplace_back(sqlite3_value_dup(sqlite3_column_value(statement, i)));
                    sqlite3_value* const value = row.Values.back().get();
                    // The text is made UTF-16 here, by the thread whose memory the value is.
                    if (value == nullptr || (sqlite3_value_type(value) == SQLITE_TEXT &&
                                             sqlite3_value_text16(value) == nullptr)) {
                        error = u"out of memory";
                        break;
                    }
                }
                if (!error.empty()) {
                    break;
                }
                batch.push_back(std::move(row));
                if ((batch.size() >= Batch || !sent) && !send()) {
                    break;
                }
                continue;
            }
            if (rc != SQLITE_DONE) {
                timedOut = rc == SQLITE_INTERRUPT && DeadlinePassed();
                error = runtime::Utf8ToUtf16(sqlite3_errmsg(db));
            } else if (!batch.empty()) {
                send();
            }
            break;
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);  // ends the read
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            piece.Ended = true;
            piece.Error = std::move(error);
            piece.TimedOut = timedOut;
        }
        FArrived.notify_one();
    }

    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FStopping = true;
        }
        FChanged.notify_all();
        for (const auto& piece : FPieces) {
            piece->Room.notify_one();
        }
        for (const auto& piece : FPieces) {
            if (piece->Thread.joinable()) {
                piece->Thread.join();
            }
        }
    }

    TSQLiteSession& FSession;
    const tsql::TSortedSplit& FSplit;
    const long long FCacheKiB;
    const std::optional<TClock::time_point> FDeadline;
    std::vector<std::unique_ptr<TPiece>> FPieces;
    std::mutex FMutex;
    std::condition_variable FChanged;  // pieces answered, or may go
    std::condition_variable FArrived;  // a piece that had no row has one, or has ended
    bool FGo = false;
    std::atomic<bool> FStopping{false};
};

// SQLite's order of two values: NULL, then numbers by value, then texts by the collation, then
// blobs by their bytes.
int Compare(const TKeyValue& a, const TKeyValue& b, TOrderKey::TCollation collation) {
    const auto rank = [](int type) {
        switch (type) {
            case SQLITE_NULL:
                return 0;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                return 1;
            case SQLITE_TEXT:
                return 2;
            default:
                return 3;
        }
    };
    if (rank(a.Type) != rank(b.Type)) {
        return rank(a.Type) < rank(b.Type) ? -1 : 1;
    }
    switch (rank(a.Type)) {
        case 0:
            return 0;
        case 1: {
            if (a.Type == SQLITE_INTEGER && b.Type == SQLITE_INTEGER) {
                return a.Integer < b.Integer ? -1 : a.Integer > b.Integer ? 1 : 0;
            }
            // A long double holds every 64-bit integer and every double exactly.
            const auto number = [](const TKeyValue& value) {
                return value.Type == SQLITE_INTEGER ? static_cast<long double>(value.Integer)
                                                    : static_cast<long double>(value.Real);
            };
            const long double x = number(a);
            const long double y = number(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default:
            break;
    }
    const bool text = rank(a.Type) == 2;
    std::string_view bytesA = a.Bytes;
    std::string_view bytesB = b.Bytes;
    if (text && collation == TOrderKey::TCollation::RTrim) {
        while (!bytesA.empty() && bytesA.back() == ' ') {
            bytesA.remove_suffix(1);
        }
        while (!bytesB.empty() && bytesB.back() == ' ') {
            bytesB.remove_suffix(1);
        }
    }
    const std::size_t common = std::min(bytesA.size(), bytesB.size());
    int order = 0;
    if (text && collation == TOrderKey::TCollation::NoCase) {
        // ASCII letters alone are folded.
        const auto lower = [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : static_cast<int>(byte);
        };
        for (std::size_t i = 0; i < common && order == 0; ++i) {
            order = lower(bytesA[i]) - lower(bytesB[i]);
        }
    } else if (common > 0) {
        order = std::memcmp(bytesA.data(), bytesB.data(), common);
    }
    if (order == 0 && bytesA.size() != bytesB.size()) {
        order = bytesA.size() < bytesB.size() ? -1 : 1;
    }
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

class TMergedCursor : public TProviderCursor {
public:
    TMergedCursor(std::shared_ptr<const tsql::TTranslation> translation,
                  std::unique_ptr<TPieceRun> run)
        : FTranslation(std::move(translation)), FRun(std::move(run)), FSplit(*FTranslation->Split) {
        const std::vector<tsql::TColumnInfo>& staticColumns = FTranslation->Columns;
        const std::vector<TColumnDeclaration>& declared = FRun->Columns();
        FWidth = declared.size() - (FSplit.PartColumn ? 1 : 0);
        // The first row is read here so that expression columns get their kind from a value.
        FPending = Next(FFirst, FFirstFrom);
        for (std::size_t i = 0; i < FWidth; ++i) {
            FColumns.push_back(
                ColumnField(declared[i], i < staticColumns.size() ? &staticColumns[i] : nullptr,
                            FPending ? sqlite3_value_type(FFirst.Values[i].get()) : SQLITE_NULL));
        }
    }

    const std::vector<TField>& Columns() const override { return FColumns; }

    bool Fetch(std::vector<TField>& row) override {
        if (FDone) {
            return false;
        }
        TRow next;
        std::size_t from = FFirstFrom;
        if (FPending) {
            next = std::move(FFirst);
            FPending = false;
        } else if (!Next(next, from)) {
            FDone = true;
            FRun.reset();
            return false;
        }
        row.resize(FColumns.size());
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            ReadValue(next.Values[i].get(), row[i]);
        }
        FRun->Spend(from, std::move(next));
        return true;
    }

private:
    bool Next(TRow& row, std::size_t& from) {
        return FRun->Next(row, from, [this](const TRow& a, const TRow& b) { return Before(a, b); });
    }

    // By the statement's ORDER BY, then by the number of the part.
    bool Before(const TRow& a, const TRow& b) const {
        for (std::size_t k = 0; k < FSplit.Order.size(); ++k) {
            const TOrderKey& key = FSplit.Order[k];
            int order = Compare(a.Keys[k], b.Keys[k], key.Collation);
            if (key.Descending) {
                order = -order;
            }
            if (order != 0) {
                return order < 0;
            }
        }
        return a.Part < b.Part;
    }

    std::shared_ptr<const tsql::TTranslation> FTranslation;  // the pieces' statements too
    std::unique_ptr<TPieceRun> FRun;
    const tsql::TSortedSplit& FSplit;
    std::size_t FWidth = 0;
    std::vector<TField> FColumns;
    TRow FFirst;
    std::size_t FFirstFrom = 0;
    bool FPending = false;
    bool FDone = false;
};

// The least and the greatest key, from the pairs of the bounds query's one row; nothing when a
// value is no whole number or there is none.
std::optional<std::pair<long long, long long>> KeyRange(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::optional<std::pair<long long, long long>> range;
    bool whole = true;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i + 1 < sqlite3_column_count(statement); i += 2) {
            const int low = sqlite3_column_type(statement, i);
            const int high = sqlite3_column_type(statement, i + 1);
            if (low == SQLITE_NULL && high == SQLITE_NULL) {
                continue;  // no rows
            }
            if (low != SQLITE_INTEGER || high != SQLITE_INTEGER) {
                whole = false;
                break;
            }
            const long long least = sqlite3_column_int64(statement, i);
            const long long greatest = sqlite3_column_int64(statement, i + 1);
            range = range ? std::make_pair(std::min(range->first, least),
                                           std::max(range->second, greatest))
                          : std::make_pair(least, greatest);
        }
    }
    sqlite3_finalize(statement);
    return whole ? range : std::nullopt;
}

// The size of the connection's cache of pages, in KiB.
long long CacheKiB(sqlite3* db) {
    const long long size = std::atoll(FirstValueText(db, "PRAGMA main.cache_size").c_str());
    // Negative: KiB; positive: pages.
    return size < 0 ? -size
                    : size * std::atoll(FirstValueText(db, "PRAGMA main.page_size").c_str()) / 1024;
}

}  // namespace

std::unique_ptr<TProviderCursor> ReadInPieces(TSQLiteSession& session,
                                              std::shared_ptr<const tsql::TTranslation> translation,
                                              std::optional<TClock::time_point> deadline) {
    const tsql::TSortedSplit& split = *translation->Split;
    const TSQLiteSession::TPieces& policy = session.Pieces();
    if (policy.Most < 2 || policy.KeysEach < 1 || !session.ReadsAloneAlike()) {
        return nullptr;
    }
    const auto range = KeyRange(session.Handle(), split.BoundsSql);
    if (!range) {
        return nullptr;
    }
    // Ranges of equal width over the keys, each at least KeysEach wide (a long double holds
    // the distance of any two 64-bit keys exactly); the bounds rise, so the ranges part the keys.
    const long double width =
        static_cast<long double>(static_cast<unsigned long long>(range->second) -
                                 static_cast<unsigned long long>(range->first)) +
        1;
    const int count =
        static_cast<int>(std::min<long double>(policy.Most, std::floor(width / policy.KeysEach)));
    if (count < 2 || width > policy.MostKeys) {
        return nullptr;
    }
    std::vector<long long> bounds;
    for (int i = 1; i < count; ++i) {
        // In unsigned arithmetic, which wraps where a signed sum could not.
        const auto offset = static_cast<unsigned long long>(std::floor(width * i / count));
        bounds.push_back(
            static_cast<long long>(static_cast<unsigned long long>(range->first) + offset));
    }
    // Each piece's cache of pages a share of the connection's (the NULL keys' piece too).
    const long long cacheKiB = std::max(64LL, CacheKiB(session.Handle()) / (count + 1));
    auto run = std::make_unique<TPieceRun>(session, split, cacheKiB, deadline);
    run->Add(split.NullKeys, {});
    run->Add(split.Below, {bounds.front()});
    for (std::size_t i = 1; i < bounds.size(); ++i) {
        run->Add(split.Between, {bounds[i - 1], bounds[i]});
    }
    run->Add(split.From, {bounds.back()});
    if (!run->Start()) {
        return nullptr;
    }
    return std::make_unique<TMergedCursor>(std::move(translation), std::move(run));
}

}  // namespace database
