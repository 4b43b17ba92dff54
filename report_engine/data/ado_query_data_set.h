#pragma once

#include "report_engine/data/report_data_set.h"
#include "report_engine/template/ado_query.h"

#include "database/connection.h"
#include "database/field.h"
#include "database/query.h"

#include <QHash>
#include <QString>

namespace report_engine {

// The ADO adapter: the connection that every query of a report runs over when it names no
// database of its own. Does not own the connection. Like the engine's other components it is
// known while it lives: TrptReport::ShowReport takes the connection of the adapter created last
// (Current()), so a host sets one up next to its report. Created and destroyed on the interface
// thread.
class TrptADOComponents {
public:
    TrptADOComponents();
    ~TrptADOComponents();
    TrptADOComponents(const TrptADOComponents&) = delete;
    TrptADOComponents& operator=(const TrptADOComponents&) = delete;

    database::TConnection* DefaultDatabase() const { return FDefaultDatabase; }
    void SetDefaultDatabase(database::TConnection* connection) { FDefaultDatabase = connection; }

    // The adapter created last of those that live; null when there is none.
    static TrptADOComponents* Current();

private:
    database::TConnection* FDefaultDatabase = nullptr;
};

// How the database's field kinds reach expressions.
TrptFieldKind fieldKindOf(database::TFieldType type);
// A database field as an engine value; NULL is the null value.
TrptValue fieldValueOf(const database::TField& field);

// A template's ADO query running over a connection: its SQL runs unchanged, once per open, with
// its CommandTimeout, read-only unless its LockType says otherwise. Fields are addressed by the
// query's field aliases; a column without an alias is addressed by its own name. Neither the
// definition nor the connection is owned; both must outlive the open dataset.
class TrptADOQueryDataSet : public TrptReportDataSet {
public:
    TrptADOQueryDataSet(const TrptADOQuery& definition, database::TConnection* connection);

    const TrptADOQuery& definition() const { return m_definition; }

    QString name() const override { return m_definition.Name(); }
    void open() override;
    void close() override;
    bool active() const override { return m_query.Active(); }
    bool eof() const override { return !m_query.Active() || m_query.Eof(); }
    void next() override;
    int recNo() const override { return m_recNo; }
    int fieldIndex(const QString& alias) const override;
    TrptFieldKind fieldKind(int index) const override;
    TrptValue fieldValue(int index) const override;
    QString fieldText(int index) const override;

    // The current row's columns in the query's order, for a reader that copies whole rows.
    int fieldCount() const { return m_query.Active() ? m_query.FieldCount() : 0; }
    const database::TField& field(int index) const { return m_query.Fields(index); }

private:
    void openQuery();

    const TrptADOQuery& m_definition;
    database::TConnection* m_connection;
    database::TQuery m_query;
    // Alias (lower case) -> column index, or -1 for none; filled as aliases are asked for.
    mutable QHash<QString, int> m_columns;
    // The same, by the alias as it was asked for: a template spells an alias the same way in
    // every row, and this spares lowering it each time.
    mutable QHash<QString, int> m_asAsked;
    int m_recNo = 0;
};

}  // namespace report_engine
