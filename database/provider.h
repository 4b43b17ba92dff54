#pragma once

#include "database/field.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace database {

class TConnectionString;

struct TCommandOptions {
    int CommandTimeout = 30;  // seconds; 0 waits without limit
    bool ReadOnly = true;     // a statement that would change the database is refused
};

// A running statement, read forward only.
class TProviderCursor {
public:
    virtual ~TProviderCursor() = default;
    // Names and kinds of the columns, known before the first row is fetched.
    virtual const std::vector<TField>& Columns() const = 0;
    // Fills row (sized like Columns()) with the next row; false at the end.
    virtual bool Fetch(std::vector<TField>& row) = 0;
};

// An open session of one provider.
class TProviderSession {
public:
    virtual ~TProviderSession() = default;
    virtual std::unique_ptr<TProviderCursor> Execute(const std::u16string& sql,
                                                     const TCommandOptions& options) = 0;
};

struct TOpenRequest {
    const TConnectionString* ConnectionString = nullptr;
    std::u16string_view UserID;
    std::u16string_view Password;  // the caller's buffer; providers keep no copy after the open
    int ConnectionTimeout = 15;    // seconds; 0 waits without limit
};

// The Provider names that reach SQL Server (any case).
bool IsSqlServerProvider(std::u16string_view name);

// Opens the provider that the connection string names; raises EDatabaseError when the provider is
// unknown or the open fails.
std::unique_ptr<TProviderSession> OpenProviderSession(const TOpenRequest& request);

}  // namespace database
