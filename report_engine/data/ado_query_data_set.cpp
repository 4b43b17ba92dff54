#include "report_engine/data/ado_query_data_set.h"

#include "database/database_error.h"

namespace report_engine {

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'A' && x <= u'Z') {
            x = static_cast<char16_t>(x - u'A' + u'a');
        }
        if (y >= u'A' && y <= u'Z') {
            y = static_cast<char16_t>(y - u'A' + u'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

AdoQueryDataSet::AdoQueryDataSet(AdoQuerySettings settings, database::TConnection* connection)
    : FSettings(std::move(settings)), FConnection(connection) {}

void AdoQueryDataSet::SetConnection(database::TConnection* connection) {
    Close();
    FConnection = connection;
}

void AdoQueryDataSet::Open() {
    Close();
    if (FConnection == nullptr || !FConnection->Connected()) {
        throw database::EDatabaseError(FSettings.Name + u": no open database connection");
    }
    FQuery.SetConnection(FConnection);
    FQuery.SetSQL(FSettings.SQL);
    FQuery.SetCommandTimeout(FSettings.CommandTimeout);
    FQuery.SetReadOnly(FSettings.ReadOnly);
    FQuery.Open();

    // Aliases first, then every column under its own name; an alias hides a column of that name.
    FAliasIndex.clear();
    for (const auto& [alias, column] : FSettings.FieldAliases) {
        for (int i = 0; i < FQuery.FieldCount(); ++i) {
            if (SameName(FQuery.Fields(i).FieldName(), column)) {
                FAliasIndex.emplace_back(alias, i);
                break;
            }
        }
    }
    for (int i = 0; i < FQuery.FieldCount(); ++i) {
        FAliasIndex.emplace_back(FQuery.Fields(i).FieldName(), i);
    }
    FRecNo = FQuery.Eof() ? 0 : 1;
}

void AdoQueryDataSet::Close() {
    FQuery.Close();
    FRecNo = 0;
}

void AdoQueryDataSet::Next() {
    if (Eof()) {
        return;
    }
    FQuery.Next();
    if (!FQuery.Eof()) {
        ++FRecNo;
    }
}

const database::TField* AdoQueryDataSet::FieldByAlias(std::u16string_view alias) const {
    if (!FQuery.Active()) {
        return nullptr;
    }
    for (const auto& [name, index] : FAliasIndex) {
        if (SameName(name, alias)) {
            return &FQuery.Fields(index);
        }
    }
    return nullptr;
}

}  // namespace report_engine
