#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/tsql/catalog.h"
#include "database/tsql/translate_error.h"

namespace database::tsql {

// The statement's rows in pieces that may run at the same time, each on a connection of its own
// over the same unchanging database, merged into the statement's order. Each piece is the
// statement over the rows whose key lies in one range of values: the ranges part the rows (NULL,
// below b1, b1 to below b2, ..., from bn on: SQLite orders every value against numbers b so), so
// the pieces together give the statement's rows, each once. Every piece is sorted as the
// statement is; the merge takes the least row by Order, and of rows that tie, the row of the
// lower part (PartColumn), then of the lower range: the order in which the statement's sorter,
// which keeps rows that tie in the order they came, gives them, as each part gives its rows by
// its key.
struct TSortedSplit {
    // One row of numbers or NULLs: the least and the greatest key of each table the key comes
    // from, in pairs.
    std::string BoundsSql;
    // The statement over the rows whose key is NULL; below ?1; from ?1 to below ?2; from ?1 on.
    std::string NullKeys;
    std::string Below;
    std::string Between;
    std::string From;
    // The pieces give one column more than the statement, the number of the row's part.
    bool PartColumn = false;
    struct TOrderKey {
        std::size_t Column = 0;  // of the statement's result
        bool Descending = false;
        enum class TCollation { Binary, NoCase, RTrim } Collation = TCollation::Binary;
    };
    std::vector<TOrderKey> Order;
};

struct TTranslation {
    std::string Sql;                    // SQLite SQL
    std::vector<TColumnInfo> Columns;   // result columns with their static types; empty if unknown
    std::optional<TSortedSplit> Split;  // where the rows may come in pieces (see TSortedSplit)
};

struct TTranslateOptions {
    // The forms that give the same rows and that SQLite runs more cheaply (a scalar sub-query's
    // first row, rows sorted before the select list, grouped joins read per row and after the
    // sort, a PIVOT of counts grouped once). Off only to check those forms against the plain
    // ones.
    bool CheaperForms = true;
};

// SQL Server query text in, SQLite SQL out (parse, rewrite, emit). Throws ETranslateError.
TTranslation Translate(std::string_view sql, const TCatalog* catalog,
                       const TTranslateOptions& options = {});

// The SQLite SQL alone.
std::string TranslateToSqlite(std::string_view sql, const TCatalog* catalog,
                              const TTranslateOptions& options = {});

// Translations kept per query text, for a provider that runs the same text again and again.
// Failed translations are not kept. Safe to use from several threads.
class TTranslationCache {
public:
    std::shared_ptr<const TTranslation> Translate(std::string_view sql, const TCatalog* catalog);
    void Clear();

private:
    std::mutex FMutex;
    std::unordered_map<std::string, std::shared_ptr<const TTranslation>> FTranslations;
};

}  // namespace database::tsql
