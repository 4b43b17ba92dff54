/*
 * Runs a template's ADO query through a database::TQuery and turns its rows into engine values,
 * and also keeps the list of live ADO adapters. open() tests the definition and the connection
 * before it touches the query, then the layout steps with next() and reads fields by an index got
 * from fieldIndex(). Alias lookups are cached from open() to close(), since an index means
 * something only for the result set it was found in. Standard exceptions thrown while opening or
 * stepping leave here as TrptDataError.
 */
#include "report_engine/data/ado_query_data_set.h"

#include "database/database_error.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace report_engine {

namespace {

// A function-local static is built on first use, so an adapter that is itself a static object
// finds the list ready, and the list is destroyed after it. There is no lock, which is why
// adapters stay on one thread.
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
    // Removes by address, so adapters may die in any order: with A, B and C alive, destroying B
    // leaves C current, and destroying C then makes A current.
    adapters.erase(std::remove(adapters.begin(), adapters.end(), this), adapters.end());
}

TrptADOComponents* TrptADOComponents::Current() {
    const auto& adapters = liveAdapters();
    return adapters.empty() ? nullptr : adapters.back();
}

TrptFieldKind fieldKindOf(database::TFieldType type) {
    using database::TFieldType;
    if (database::IsTextType(type)) {
        return TrptFieldKind::Text;
    }
    if (database::IsIntegerType(type)) {
        return TrptFieldKind::Integer;
    }
    if (database::IsDateTimeType(type)) {
        return TrptFieldKind::DateTime;
    }
    // Reached only by types that none of the three group tests above claimed.
    switch (type) {
        case TFieldType::FtBoolean:
            return TrptFieldKind::Boolean;
        case TFieldType::FtCurrency:
            return TrptFieldKind::Currency;
        case TFieldType::FtFloat:
        case TFieldType::FtBCD:
            return TrptFieldKind::Float;
        case TFieldType::FtBytes:
            return TrptFieldKind::Blob;
        default:
            return TrptFieldKind::Other;
    }
}

TrptValue fieldValueOf(const database::TField& field) {
    // NULL is tested before the type, so a NULL integer becomes the null value and not a number.
    if (field.IsNull()) {
        return TrptValue();
    }
    const database::TFieldType type = field.DataType();
    if (database::IsIntegerType(type)) {
        return TrptValue(static_cast<long long>(field.AsLargeInt()));
    }
    if (database::IsFloatType(type)) {
        return TrptValue(field.AsFloat());
    }
    if (database::IsDateTimeType(type)) {
        return TrptValue::fromDateTime(field.AsDateTime());
    }
    if (type == database::TFieldType::FtBoolean) {
        return TrptValue(field.AsBoolean());
    }
    // Whatever no test above matched is handed over as its text.
    return TrptValue(QString::fromStdU16String(field.AsString()));
}

TrptADOQueryDataSet::TrptADOQueryDataSet(const TrptADOQuery& definition,
                                         database::TConnection* connection)
    : m_definition(definition), m_connection(connection) {}

void TrptADOQueryDataSet::open() {
    // Closing first drops the old cursor, caches and row number, so an open() refused by the
    // checks below leaves the dataset closed.
    close();
    if (!m_definition.Database().isEmpty()) {
        throw TrptDataError(
            QStringLiteral("%1: the connection \"%2\" is not known; only the default connection is")
                .arg(m_definition.Name(), m_definition.Database())
                .toStdU16String());
    }
    if (m_connection == nullptr || !m_connection->Connected()) {
        throw TrptDataError(QStringLiteral("%1: no open database connection")
                                .arg(m_definition.Name())
                                .toStdU16String());
    }
    if (!m_definition.Parameters().isEmpty()) {
        throw TrptDataError(QStringLiteral("%1: query parameters are not supported")
                                .arg(m_definition.Name())
                                .toStdU16String());
    }
    try {
        openQuery();
    } catch (const std::exception& error) {
        throw TrptDataError(runtime::MessageOf(error));
    }
    // A result without rows leaves the number at 0; otherwise the cursor already stands on row 1.
    m_recNo = m_query.Eof() ? 0 : 1;
}

void TrptADOQueryDataSet::openQuery() {
    m_query.SetConnection(m_connection);
    m_query.SetSQL(m_definition.SQL().toStdU16String());
    m_query.SetCommandTimeout(m_definition.CommandTimeout());
    // An unspecified lock type counts as read-only too.
    m_query.SetReadOnly(m_definition.LockType() == TrptLockType::ltReadOnly ||
                        m_definition.LockType() == TrptLockType::ltUnspecified);
    m_query.Open();
}

void TrptADOQueryDataSet::close() {
    m_query.Close();
    // The next open() may bring other columns, so indexes found for this result must not survive
    // it.
    m_columns.clear();
    m_asAsked.clear();
    m_recNo = 0;
}

void TrptADOQueryDataSet::next() {
    if (eof()) {
        return;
    }
    try {
        m_query.Next();
    } catch (const std::exception& error) {
        throw TrptDataError(runtime::MessageOf(error));
    }
    // The number stays on the last row at the end: with three rows, the third next() reaches Eof
    // and recNo() remains 3.
    if (!m_query.Eof()) {
        ++m_recNo;
    }
}

// Looks in the cache of exact spellings, then in the lower-case one, and only then scans the
// columns. After "Name" was found, "NAME" misses the first cache, hits "name" in the second and is
// added to the first. A miss is cached as -1, so it is not searched again either.
int TrptADOQueryDataSet::fieldIndex(const QString& alias) const {
    if (!m_query.Active()) {
        return -1;
    }
    if (const auto asked = m_asAsked.constFind(alias); asked != m_asAsked.constEnd()) {
        return *asked;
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
                // With two columns of the same name, the first one wins.
                break;
            }
        }
        found = m_columns.insert(key, index);
    }
    m_asAsked.insert(alias, *found);
    return *found;
}

// The index goes to Fields() unchecked, so callers must deal with the -1 of fieldIndex() before
// they come here.
TrptFieldKind TrptADOQueryDataSet::fieldKind(int index) const {
    return fieldKindOf(m_query.Fields(index).DataType());
}

TrptValue TrptADOQueryDataSet::fieldValue(int index) const {
    if (eof()) {
        return TrptValue();
    }
    return fieldValueOf(m_query.Fields(index));
}

QString TrptADOQueryDataSet::fieldText(int index) const {
    if (eof()) {
        return QString();
    }
    const database::TField& field = m_query.Fields(index);
    // NULL and an empty string give the same text here.
    return field.IsNull() ? QString() : QString::fromStdU16String(field.AsString());
}

}  // namespace report_engine
