/*
 * Chooses the session class from the connection string's Provider value alone: SQLite first, then
 * the SQL Server names, and an error for the rest.
 */
#include "database/provider.h"

#include "database/connection_string.h"
#include "database/database_error.h"
#include "database/providers/sqlite_session.h"
#include "database/providers/sqlserver_session.h"
#include "database/text_conversion.h"

#include <array>

namespace database {

namespace {

// The count must match the list. A larger one would leave empty entries at the end, and an empty
// provider name would then pass as SQL Server.
constexpr std::array<std::u16string_view, 7> kSqlServerProviders = {
    u"SQLOLEDB",  u"SQLOLEDB.1", u"SQLNCLI",      u"SQLNCLI10",
    u"SQLNCLI11", u"MSOLEDBSQL", u"MSOLEDBSQL19",
};

}  // namespace

bool IsSqlServerProvider(std::u16string_view name) {
    for (auto candidate : kSqlServerProviders)
        if (AsciiEqualNoCase(candidate, name))
            return true;
    return false;
}

std::unique_ptr<TProviderSession> OpenProviderSession(const TOpenRequest& request) {
    // The pointer must be set by the caller; it is null by default and is not checked here.
    const TConnectionString& cs = *request.ConnectionString;
    const std::u16string provider = cs.Value(u"Provider");
    if (AsciiEqualNoCase(provider, u"SQLite"))
        return std::make_unique<TSQLiteSession>(cs.Value(u"Data Source"),
                                                request.ConnectionTimeout);
    if (IsSqlServerProvider(provider))
        return std::make_unique<TSqlServerSession>(request);
    throw EDatabaseError(u"Provider cannot be found. It may not be properly installed: '" +
                         provider + u"'");
}

}  // namespace database
