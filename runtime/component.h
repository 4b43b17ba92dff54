#pragma once

#include <cstddef>
#include <vector>

#include "runtime/persistent.h"

namespace runtime {

// A component with an optional owner. This class keeps the owner relationship of the class
// library: an owner destroys, in its destructor, every component that it still owns, so a
// component created with an owner must be allocated with new and must not be deleted by anyone
// but the owner (or deleted explicitly, which takes it off the owner's list first). A component
// without an owner belongs to whoever created it (a unique_ptr or a local object).
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    std::size_t ComponentCount() const { return FComponents.size(); }
    // Owned components in the order they were added; Index must be below ComponentCount().
    TComponent* Components(std::size_t Index) const { return FComponents.at(Index); }

    std::u16string ClassName() const override { return u"TComponent"; }

private:
    void Insert(TComponent* AComponent);
    void Remove(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;  // owned: deleted by the destructor
};

}  // namespace runtime
