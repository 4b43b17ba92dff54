#include "database/tsql/translator.h"

#include "database/tsql/emitter.h"
#include "database/tsql/parser.h"
#include "database/tsql/rewriter.h"

namespace database::tsql {

TTranslation Translate(std::string_view sql, const TCatalog* catalog,
                       const TTranslateOptions& options) {
    auto query = ParseQuery(sql);
    TTranslation translation;
    translation.Columns = RewriteQuery(*query, catalog, options.CheaperForms);
    translation.Sql = EmitSqlite(*query);
    return translation;
}

std::string TranslateToSqlite(std::string_view sql, const TCatalog* catalog,
                              const TTranslateOptions& options) {
    return Translate(sql, catalog, options).Sql;
}

std::shared_ptr<const TTranslation> TTranslationCache::Translate(std::string_view sql,
                                                                 const TCatalog* catalog) {
    const std::string key(sql);
    {
        std::lock_guard lock(FMutex);
        if (auto found = FTranslations.find(key); found != FTranslations.end()) {
            return found->second;
        }
    }
    auto translation = std::make_shared<const TTranslation>(tsql::Translate(sql, catalog));
    std::lock_guard lock(FMutex);
    FTranslations.emplace(key, translation);
    return translation;
}

void TTranslationCache::Clear() {
    std::lock_guard lock(FMutex);
    FTranslations.clear();
}

}  // namespace database::tsql
