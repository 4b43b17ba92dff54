#pragma once

#include "database/provider.h"

namespace database {

// SQL Server through the ODBC C API (unixODBC with FreeTDS's driver).
class TSqlServerSession : public TProviderSession {
public:
    explicit TSqlServerSession(const TOpenRequest& request);
    ~TSqlServerSession() override;

    std::unique_ptr<TProviderCursor> Execute(const std::u16string& sql,
                                             const TCommandOptions& options) override;

private:
    void* FEnv = nullptr;
    void* FDbc = nullptr;
};

}  // namespace database
