/*
 * Holds one provider session and the list of queries that work on it. Open parses the stored
 * string and hands it with the credentials to the provider factory; from then on a non-null
 * FSession is what counts as connected. Close goes through the listed queries first and drops the
 * session last.
 */
#include "database/connection.h"

#include "database/connection_string.h"
#include "database/database_error.h"
#include "database/provider.h"
#include "database/query.h"

#include <algorithm>

namespace database {

TConnection::TConnection() = default;

TConnection::~TConnection() {
    // Queries can outlive the connection, so once closed their back pointers are cleared;
    // otherwise they would point to a destroyed object.
    Close();
    for (TQuery* query : FQueries)
        query->FConnection = nullptr;
}

void TConnection::SetConnectionString(std::u16string value) {
    if (Connected())
        throw EDatabaseError(
            std::string("The connection string cannot change while the connection is open"));
    FConnectionString = std::move(value);
}

void TConnection::SetConnectionTimeout(int seconds) {
    FConnectionTimeout = std::max(0, seconds);
}

void TConnection::SetCommandTimeout(int seconds) {
    FCommandTimeout = std::max(0, seconds);
}

void TConnection::Open(std::u16string_view userID, std::u16string_view password) {
    if (Connected())
        return;
    const TConnectionString parsed = TConnectionString::Parse(FConnectionString);
    // The request only points to the local parsed string, so it is good for this call alone; if
    // the call throws, FSession stays null.
    TOpenRequest request;
    request.ConnectionString = &parsed;
    request.UserID = userID;
    request.Password = password;
    request.ConnectionTimeout = FConnectionTimeout;
    FSession = OpenProviderSession(request);
}

void TConnection::Close() {
    for (TQuery* query : FQueries)
        query->Close();
    FSession.reset();
}

TProviderSession& TConnection::Session() {
    if (!FSession)
        throw EDatabaseError(std::string("The connection is not open"));
    return *FSession;
}

void TConnection::Attach(TQuery* query) {
    FQueries.push_back(query);
}

void TConnection::Detach(TQuery* query) {
    std::erase(FQueries, query);
}

}  // namespace database
