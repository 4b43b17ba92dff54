/*
 * Keeps an ordered list of texts and funnels its change notices through Changed, which stays
 * silent while the update count is above zero. Assign copies inside a bracket of its own, so
 * nested in a caller's bracket it reports only when the outer one closes.
 */
#include "runtime/string_list.h"

namespace runtime {

void TStringList::Add(std::u16string S) {
    FItems.push_back(std::move(S));
    Changed();
}

void TStringList::Clear() {
    if (FItems.empty())
        return;
    FItems.clear();
    Changed();
}

void TStringList::Assign(const TPersistent* Source) {
    const auto* source = dynamic_cast<const TStringList*>(Source);
    if (source == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    // Self-assignment copies nothing, yet the empty bracket still raises the notice that an
    // assignment gives.
    if (source == this) {
        BeginUpdate();
        EndUpdate();
        return;
    }
    BeginUpdate();
    FItems = source->FItems;
    EndUpdate();
}

void TStringList::BeginUpdate() {
    ++FUpdateCount;
}

void TStringList::EndUpdate() {
    // An EndUpdate without a BeginUpdate is ignored, so the count never goes negative.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0)
        Changed();
}

std::u16string TStringList::Text() const {
    std::u16string text;
    for (const auto& item : FItems) {
        text += item;
        text += u'\n';
    }
    return text;
}

void TStringList::Changed() {
    if (FUpdateCount == 0 && FOnChange)
        FOnChange(this);
}

}  // namespace runtime
