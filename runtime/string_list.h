#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/persistent.h"

namespace runtime {

// An ordered, unsorted list of texts; duplicates allowed. OnChange is raised after every change
// made outside a BeginUpdate/EndUpdate bracket, and once when the outermost bracket closes.
class TStringList : public TPersistent {
public:
    TStringList() = default;

    std::size_t Count() const { return FItems.size(); }
    // Index must be below Count().
    const std::u16string& Strings(std::size_t Index) const { return FItems.at(Index); }

    void Add(std::u16string S);
    // A list that is already empty stays silent.
    void Clear();
    // Replaces all entries by those of Source (a TStringList); one notification for the whole.
    void Assign(const TPersistent* Source) override;

    void BeginUpdate();
    void EndUpdate();

    // Every entry followed by a line break.
    std::u16string Text() const;

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

    std::u16string ClassName() const override { return u"TStringList"; }

protected:
    void Changed();

private:
    std::vector<std::u16string> FItems;
    int FUpdateCount = 0;
    TNotifyEvent FOnChange;
};

}  // namespace runtime
