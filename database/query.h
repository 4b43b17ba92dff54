#pragma once

#include "database/field.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace database {

class TConnection;
class TProviderCursor;

// A read-forward query over a connection. After Open the query stands on its first row (Eof() when
// there is none); Next moves on. Field values belong to the current row.
class TQuery {
public:
    TQuery();
    explicit TQuery(TConnection* connection);
    ~TQuery();
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    // Not owned; the query detaches itself when either side goes away.
    TConnection* Connection() const { return FConnection; }
    void SetConnection(TConnection* connection);

    const std::u16string& SQL() const { return FSQL; }
    void SetSQL(std::u16string value);

    // Seconds; 0 waits without limit. Starts at the connection's CommandTimeout when attached.
    int CommandTimeout() const { return FCommandTimeout; }
    void SetCommandTimeout(int seconds);

    // On by default: a statement that would change the database fails.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }

    // Raises EDatabaseError (ECommandTimeout when the time-out fires); the query is then closed.
    void Open();
    void Close();
    bool Active() const { return FCursor != nullptr; }

    bool Eof() const { return FEof; }
    // Raises like Open; the query is then closed.
    void Next();

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    const TField& Fields(int index) const;
    // Case-insensitive for ASCII letters, as the database's own names.
    const TField* FindField(std::u16string_view name) const;
    const TField& FieldByName(std::u16string_view name) const;

private:
    friend class TConnection;
    void Fetch();

    TConnection* FConnection = nullptr;
    std::u16string FSQL;
    int FCommandTimeout = 30;
    bool FReadOnly = true;
    std::unique_ptr<TProviderCursor> FCursor;
    std::vector<TField> FFields;
    bool FEof = true;
};

}  // namespace database
