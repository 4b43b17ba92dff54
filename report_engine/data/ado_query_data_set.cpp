#include "report_engine/data/ado_query_data_set.h"

#include "database/database_error.h"

#include <algorithm>
#include <vector>

namespace report_engine {

namespace {

std::vector<TrptADOComponents*>& liveAdapters() {
    static std::vector<TrptADOComponents*> adapters;
    return adapters;
}

}  // namespace

TrptADOComponents::TrptADOComponents() {
    liveAdapters().push_back(this);
}

TrptADOComponents::~TrptADOComponents() {
    auto& adapters = liveAdapters();
    adapters.erase(std::remove(adapters.begin(), adapters.end(), this), adapters.end());
}

TrptADOComponents* TrptADOComponents::Current() {
    const auto& adapters = liveAdapters();
    return adapters.empty() ? nullptr : adapters.back();
}

TrptADOQueryDataSet::TrptADOQueryDataSet(const TrptADOQuery& definition,
                                         database::TConnection* connection)
    : m_definition(definition), m_connection(connection) {}

void TrptADOQueryDataSet::open() {
    close();
    if (!m_definition.Database().isEmpty()) {
        throw database::EDatabaseError(
            QStringLiteral("%1: the connection \"%2\" is not known; only the default connection is")
                .arg(m_definition.Name(), m_definition.Database())
                .toStdU16String());
    }
    if (m_connection == nullptr || !m_connection->Connected()) {
        throw database::EDatabaseError(QStringLiteral("%1: no open database connection")
                                           .arg(m_definition.Name())
                                           .toStdU16String());
    }
    if (!m_definition.Parameters().isEmpty()) {
        throw database::EDatabaseError(QStringLiteral("%1: query parameters are not supported")
                                           .arg(m_definition.Name())
                                           .toStdU16String());
    }
    m_query.SetConnection(m_connection);
    m_query.SetSQL(m_definition.SQL().toStdU16String());
    m_query.SetCommandTimeout(m_definition.CommandTimeout());
    m_query.SetReadOnly(m_definition.LockType() == TrptLockType::ltReadOnly ||
                        m_definition.LockType() == TrptLockType::ltUnspecified);
    m_query.Open();
    m_recNo = m_query.Eof() ? 0 : 1;
}

void TrptADOQueryDataSet::close() {
    m_query.Close();
    m_columns.clear();
    m_asAsked.clear();
    m_recNo = 0;
}

void TrptADOQueryDataSet::next() {
    if (eof()) {
        return;
    }
    m_query.Next();
    if (!m_query.Eof()) {
        ++m_recNo;
    }
}

const database::TField* TrptADOQueryDataSet::fieldByAlias(const QString& alias) const {
    if (!m_query.Active()) {
        return nullptr;
    }
    if (const auto asked = m_asAsked.constFind(alias); asked != m_asAsked.constEnd()) {
        return *asked < 0 ? nullptr : &m_query.Fields(*asked);
    }
    const QString key = alias.toLower();
    auto found = m_columns.constFind(key);
    if (found == m_columns.constEnd()) {
        QString column = m_definition.fieldOf(alias);
        if (column.isEmpty()) {
            column = alias;
        }
        int index = -1;
        for (int i = 0; i < m_query.FieldCount(); ++i) {
            if (QString::fromStdU16String(m_query.Fields(i).FieldName())
                    .compare(column, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
        found = m_columns.insert(key, index);
    }
    m_asAsked.insert(alias, *found);
    return *found < 0 ? nullptr : &m_query.Fields(*found);
}

}  // namespace report_engine
