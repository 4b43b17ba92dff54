#pragma once

#include "database/provider.h"

namespace database {

struct TSqlServerCursors;

// SQL Server through the ODBC C API (unixODBC with FreeTDS's driver), DSN-less, TDS 7.4, UTF-8
// client character set. Text crosses as UTF-16 and is read with a SQLGetData loop, so long values
// arrive whole. Read-only queries run with auto-commit off and are rolled back when they close, so
// nothing they might do is kept. Without MARS one connection carries the rows of one statement at
// a time: when a query runs while another still has rows coming, those rows are read into memory
// first, so both stay readable.
class TSqlServerSession : public TProviderSession {
public:
    // Raises EDatabaseError with the driver's diagnostics when the open fails.
    explicit TSqlServerSession(const TOpenRequest& request);
    ~TSqlServerSession() override;

    std::unique_ptr<TProviderCursor> Execute(const std::u16string& sql,
                                             const TCommandOptions& options) override;

    // The library path (or registered name) of the ODBC driver used.
    static std::u16string DriverName();

private:
    void* FEnv = nullptr;  // SQLHENV
    void* FDbc = nullptr;  // SQLHDBC
    std::unique_ptr<TSqlServerCursors> FCursors;
};

}  // namespace database
