#pragma once

#include "report_engine/data/report_data_set.h"

#include "database/connection.h"
#include "database/query.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace report_engine {

// Holds the connection that every query of a report uses when it names none of its own. Does not
// own the connection.
class TrptADOComponents {
public:
    database::TConnection* DefaultDatabase() const { return FDefaultDatabase; }
    void SetDefaultDatabase(database::TConnection* connection) { FDefaultDatabase = connection; }

private:
    database::TConnection* FDefaultDatabase = nullptr;
};

// What a template says about a query.
struct AdoQuerySettings {
    std::u16string Name = u"ADOQuery1";
    std::u16string SQL;
    int CommandTimeout = 30;
    bool ReadOnly = true;  // LockType ltReadOnly
    bool CloseDataSource = true;
    // Alias -> column name. A column that no alias names is addressed by its own name.
    std::vector<std::pair<std::u16string, std::u16string>> FieldAliases;
};

// A template's query over a database connection: the SQL runs unchanged, read-only, once per Open.
// Neither owns the other: the connection must outlive the open query.
class AdoQueryDataSet : public ReportDataSet {
public:
    AdoQueryDataSet(AdoQuerySettings settings, database::TConnection* connection);

    const AdoQuerySettings& Settings() const { return FSettings; }
    database::TConnection* Connection() const { return FConnection; }
    void SetConnection(database::TConnection* connection);

    const std::u16string& Name() const override { return FSettings.Name; }
    void Open() override;
    void Close() override;
    bool Active() const override { return FQuery.Active(); }
    bool Eof() const override { return !FQuery.Active() || FQuery.Eof(); }
    void Next() override;
    int RecNo() const override { return FRecNo; }
    const database::TField* FieldByAlias(std::u16string_view alias) const override;

private:
    AdoQuerySettings FSettings;
    database::TConnection* FConnection = nullptr;
    database::TQuery FQuery;
    std::vector<std::pair<std::u16string, int>> FAliasIndex;  // alias -> field index
    int FRecNo = 0;
};

}  // namespace report_engine
