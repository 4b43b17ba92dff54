/*
 * Keeps both ends of the ownership link in step: joining or leaving an owner changes the owner's
 * list and the child's back pointer together.
 */
#include "runtime/component.h"

#include <algorithm>

namespace runtime {

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner != nullptr)
        AOwner->Insert(this);
}

TComponent::~TComponent() {
    // Last owned first; each child's destructor takes itself off this list.
    while (!FComponents.empty())
        delete FComponents.back();
    // Without this, a child deleted explicitly would stay in its owner's list and be deleted
    // again.
    if (FOwner != nullptr)
        FOwner->Remove(this);
}

void TComponent::Insert(TComponent* AComponent) {
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
    auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (it != FComponents.end())
        FComponents.erase(it);
    AComponent->FOwner = nullptr;
}

}  // namespace runtime
