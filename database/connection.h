#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace database {

class TProviderSession;
class TQuery;

// A database connection opened from an OLE DB style connection string. Providers: "SQLite" (the
// embedded default; Data Source is the database file, opened read-only) and the SQL Server names
// (SQLOLEDB, SQLNCLI*, MSOLEDBSQL*), reached through ODBC. The user name and the password are
// given to Open and never become part of the connection string.
// Queries attached to the connection are closed when it closes; the connection does not own them.
class TConnection {
public:
    TConnection();
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    const std::u16string& ConnectionString() const { return FConnectionString; }
    // Only while closed; raises EDatabaseError on an open connection.
    void SetConnectionString(std::u16string value);

    // Kept for the component's shape: credentials are never asked for.
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool value) { FLoginPrompt = value; }

    int ConnectionTimeout() const { return FConnectionTimeout; }
    void SetConnectionTimeout(int seconds);
    // Default for the queries of this connection.
    int CommandTimeout() const { return FCommandTimeout; }
    void SetCommandTimeout(int seconds);

    // Opens with the given credentials; the connection keeps no copy of either. Raises
    // EDatabaseError when the open fails (the connection then stays closed).
    void Open(std::u16string_view userID, std::u16string_view password);
    void Open() { Open({}, {}); }
    void Close();
    bool Connected() const { return FSession != nullptr; }

    // Provider side for TQuery; raises EDatabaseError when closed.
    TProviderSession& Session();

private:
    friend class TQuery;
    void Attach(TQuery* query);
    void Detach(TQuery* query);

    std::u16string FConnectionString;
    bool FLoginPrompt = false;
    int FConnectionTimeout = 15;
    int FCommandTimeout = 30;
    std::unique_ptr<TProviderSession> FSession;
    std::vector<TQuery*> FQueries;
};

}  // namespace database
