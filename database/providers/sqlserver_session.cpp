#include "database/providers/sqlserver_session.h"

#include "database/database_error.h"

namespace database {

TSqlServerSession::TSqlServerSession(const TOpenRequest&) {
    throw EDatabaseError(std::string("SQL Server provider not available yet"));
}

TSqlServerSession::~TSqlServerSession() = default;

std::unique_ptr<TProviderCursor> TSqlServerSession::Execute(const std::u16string&,
                                                            const TCommandOptions&) {
    throw EDatabaseError(std::string("SQL Server provider not available yet"));
}

}  // namespace database
