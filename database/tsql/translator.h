#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/tsql/catalog.h"
#include "database/tsql/translate_error.h"

namespace database::tsql {

struct TTranslation {
    std::string Sql;                   // SQLite SQL
    std::vector<TColumnInfo> Columns;  // result columns with their static types; empty if unknown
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
