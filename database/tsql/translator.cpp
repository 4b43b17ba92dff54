/*
 * Runs a query through parsing, rewriting and emitting, and keeps finished translations in a cache
 * keyed by the query text. If the rewriter reports a split point, the same tree is emitted four
 * more times, each time with another key range added to one WHERE. Those additions are made in
 * place and undone after each emit, so every piece starts from the same statement.
 */
#include "database/tsql/translator.h"

#include "database/tsql/emitter.h"
#include "database/tsql/parser.h"
#include "database/tsql/rewriter.h"

namespace database::tsql {

namespace {

TExprPtr Node(TExprKind kind, std::string text = {}) {
    auto node = std::make_unique<TExpr>();
    node->Kind = kind;
    node->Text = std::move(text);
    return node;
}

TExprPtr Column(const std::string& table, const std::string& column) {
    TExprPtr node = Node(TExprKind::EkColumn);
    node->Names = {table, column};
    return node;
}

TExprPtr Binary(const char* op, TExprPtr left, TExprPtr right) {
    TExprPtr node = Node(TExprKind::EkBinaryOp);
    node->Op = op;
    node->Args.push_back(std::move(left));
    node->Args.push_back(std::move(right));
    return node;
}

// The statement with the rows of A narrowed to those that the range admits (null: the rows
// whose key is NULL), and the part column after its own where there is one.
std::string EmitPiece(TQuery& query, const TSplitPoint& split, const char* low, const char* high) {
    // Sorted lies within query, so the changes made to it here show up when the whole query is
    // emitted.
    TSelectCore& sorted = *split.Sorted;
    TExprPtr range;
    // Builds a new node at each call, since an expression has a single owner and a range may need
    // the key twice.
    const auto key = [&] { return Column(split.Alias, split.Key); };
    const auto add = [&](TExprPtr term) {
        // The first term becomes the range and later ones are joined by AND: low "1" and high "2"
        // give key >= ?1 AND key < ?2. With the upper end left out, a key equal to a bound falls
        // in one piece only.
        range = range ? Binary("AND", std::move(range), std::move(term)) : std::move(term);
    };
    // NULL satisfies neither >= nor <, so those rows would be lost without a piece of their own.
    if (low == nullptr && high == nullptr) {
        TExprPtr isNull = Node(TExprKind::EkIsNull);
        isNull->Args.push_back(key());
        add(std::move(isNull));
    }
    if (low != nullptr) {
        add(Binary(">=", key(), Node(TExprKind::EkParameter, low)));
    }
    if (high != nullptr) {
        add(Binary("<", key(), Node(TExprKind::EkParameter, high)));
    }
    // Noted before the range goes in, because afterwards Where is set in either case and could not
    // tell how to restore it.
    const bool hadWhere = sorted.Where != nullptr;
    sorted.Where =
        hadWhere ? Binary("AND", std::move(sorted.Where), std::move(range)) : std::move(range);
    if (!split.PartColumn.empty()) {
        TSelectItem part;
        part.Expr = Column(split.Alias, split.PartColumn);
        // Added at the end, so the column numbers in the merge order still hold.
        split.Outer->Items.push_back(std::move(part));
    }
    std::string sql = EmitSqlite(query);
    if (!split.PartColumn.empty()) {
        split.Outer->Items.pop_back();
    }
    // The statement as it was: its own WHERE is the left side of the AND.
    sorted.Where = hadWhere ? std::move(sorted.Where->Args[0]) : nullptr;
    return sql;
}

// Gives one row with two values for each key table: for tables a and b, the least and greatest of
// a, then those of b.
std::string BoundsSql(const TSplitPoint& split) {
    // Each a search of an index that begins with the column (SQLite reads MIN and MAX of one
    // column alone from the index's ends).
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < split.KeyTables.size(); ++i) {
        const auto& [table, column] = split.KeyTables[i];
        for (const char* aggregate : {"min", "max"}) {
            TExprPtr call = Node(TExprKind::EkFunction);
            call->Names = {aggregate};
            call->Args.push_back(Column(table, column));
            TSelectCore core;
            TSelectItem item;
            item.Expr = std::move(call);
            core.Items.push_back(std::move(item));
            auto from = std::make_unique<TTableRef>();
            from->Kind = TTableKind::TkTable;
            from->Names = {table};
            core.From.push_back(std::move(from));
            TQuery q;
            q.Cores.push_back(std::move(core));
            // "SELECT " is 7 characters long, so a longer string means a value is already there
            // and a comma is due.
            sql += std::string(sql.size() > 7 ? ", " : "") + "(" + EmitSqlite(q) + ")";
        }
    }
    return sql;
}

// Emits the pieces of a split, or gives nothing if there is no order to merge by or no table to
// take bounds from.
std::optional<TSortedSplit> SplitOf(TQuery& query, const TSplitPoint& split) {
    TSortedSplit pieces;
    for (const TSplitPoint::TOrderKey& key : split.Order) {
        using TCollation = TSortedSplit::TOrderKey::TCollation;
        TSortedSplit::TOrderKey merged;
        merged.Column = key.Column;
        merged.Descending = key.Descending;
        // Any other name, an empty one included, counts as Binary.
        merged.Collation = key.Collation == "NOCASE"  ? TCollation::NoCase
                           : key.Collation == "RTRIM" ? TCollation::RTrim
                                                      : TCollation::Binary;
        pieces.Order.push_back(merged);
    }
    if (pieces.Order.empty() || split.KeyTables.empty()) {
        return std::nullopt;
    }
    pieces.BoundsSql = BoundsSql(split);
    // With bounds 10 and 20, Below runs with ?1 = 10, Between with 10 and 20, and From with ?1 =
    // 20. From reuses ?1 because it has one bound only.
    pieces.NullKeys = EmitPiece(query, split, nullptr, nullptr);
    pieces.Below = EmitPiece(query, split, nullptr, "1");
    pieces.Between = EmitPiece(query, split, "1", "2");
    pieces.From = EmitPiece(query, split, "1", nullptr);
    pieces.PartColumn = !split.PartColumn.empty();
    return pieces;
}

}  // namespace

TTranslation Translate(std::string_view sql, const TCatalog* catalog,
                       const TTranslateOptions& options) {
    auto query = ParseQuery(sql);
    TTranslation translation;
    // Filled by RewriteQuery with pointers into the tree, so it is of use only while query lives.
    // Sorted stays null where the statement cannot be split.
    TSplitPoint split;
    translation.Columns = RewriteQuery(*query, catalog, options.CheaperForms, &split);
    translation.Sql = EmitSqlite(*query);
    if (split.Sorted != nullptr) {
        translation.Split = SplitOf(*query, split);
    }
    return translation;
}

std::string TranslateToSqlite(std::string_view sql, const TCatalog* catalog,
                              const TTranslateOptions& options) {
    return Translate(sql, catalog, options).Sql;
}

// The catalog is not part of the key: a hit returns what was made with the catalog of the earlier
// call. After a schema change, Clear makes the texts be translated anew.
std::shared_ptr<const TTranslation> TTranslationCache::Translate(std::string_view sql,
                                                                 const TCatalog* catalog) {
    const std::string key(sql);
    {
        std::lock_guard lock(FMutex);
        if (auto found = FTranslations.find(key); found != FTranslations.end()) {
            return found->second;
        }
    }
    // Runs without the lock, so a long translation does not hold up other threads. Two threads may
    // then translate the same text; emplace keeps the first result, and the second thread returns
    // its own. The tsql:: prefix is needed because the member function hides the free one.
    auto translation = std::make_shared<const TTranslation>(tsql::Translate(sql, catalog));
    std::lock_guard lock(FMutex);
    FTranslations.emplace(key, translation);
    return translation;
}

// Translations already handed out stay valid, as their holders share ownership.
void TTranslationCache::Clear() {
    std::lock_guard lock(FMutex);
    FTranslations.clear();
}

}  // namespace database::tsql
