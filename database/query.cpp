/*
 * Steps forward through the rows of one statement and gives access to the current row's fields.
 * Open runs the SQL through the connection's session, copies the cursor's columns into FFields and
 * fetches the first row into them; Next repeats the fetch. Query and connection know each other,
 * so the query detaches itself when it changes connection or is destroyed.
 */
#include "database/query.h"

#include "database/connection.h"
#include "database/database_error.h"
#include "database/provider.h"
#include "database/text_conversion.h"

#include <algorithm>

namespace database {

TQuery::TQuery() = default;

TQuery::TQuery(TConnection* connection) {
    SetConnection(connection);
}

TQuery::~TQuery() {
    Close();
    if (FConnection)
        FConnection->Detach(this);
}

void TQuery::SetConnection(TConnection* connection) {
    if (connection == FConnection)
        return;
    // The old cursor goes first, while the connection it came from is still attached.
    Close();
    if (FConnection)
        FConnection->Detach(this);
    FConnection = connection;
    if (FConnection) {
        FConnection->Attach(this);
        // Replaces a time-out set earlier, so SetCommandTimeout has to follow the choice of
        // connection.
        FCommandTimeout = FConnection->CommandTimeout();
    }
}

void TQuery::SetSQL(std::u16string value) {
    Close();
    FSQL = std::move(value);
}

void TQuery::SetCommandTimeout(int seconds) {
    FCommandTimeout = std::max(0, seconds);
}

void TQuery::Open() {
    Close();
    if (!FConnection)
        throw EDatabaseError(std::string("The query has no connection"));
    TCommandOptions options;
    options.CommandTimeout = FCommandTimeout;
    options.ReadOnly = FReadOnly;
    FCursor = FConnection->Session().Execute(FSQL, options);
    // Gives the query its columns even when the result has no rows.
    FFields = FCursor->Columns();
    FEof = false;
    Fetch();
}

void TQuery::Close() {
    FCursor.reset();
    FFields.clear();
    FEof = true;
}

void TQuery::Next() {
    if (!FCursor || FEof)
        return;
    Fetch();
}

void TQuery::Fetch() {
    try {
        if (!FCursor->Fetch(FFields)) {
            // The fields stay in the vector, so FieldCount still gives the number of columns after
            // the last row.
            FEof = true;
            for (auto& field : FFields)
                field.Clear();
        }
    } catch (...) {
        Close();
        throw;
    }
}

const TField& TQuery::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(u"Field index " + Utf8ToUtf16(std::to_string(index)) +
                             u" out of range");
    return FFields[static_cast<std::size_t>(index)];
}

const TField* TQuery::FindField(std::u16string_view name) const {
    for (const auto& field : FFields)
        if (AsciiEqualNoCase(field.FieldName(), name))
            return &field;
    return nullptr;
}

const TField& TQuery::FieldByName(std::u16string_view name) const {
    if (const TField* field = FindField(name))
        return *field;
    throw EDatabaseError(u"Field '" + std::u16string(name) + u"' not found");
}

}  // namespace database
