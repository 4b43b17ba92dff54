#pragma once

#include <functional>
#include <string>

namespace runtime {

// Root of the class library: gives every object a class name that errors and callers can show.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    virtual std::u16string ClassName() const { return u"TObject"; }
};

// A change callback; it receives the object that changed.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Base of objects that can be copied into one another with Assign. A class that can copy from
// another kind overrides Assign; a class that knows how to copy itself into another kind
// overrides AssignTo. When neither applies, Assign fails with EConvertError.
class TPersistent : public TObject {
public:
    // Copies Source into this object. The base form asks Source to copy itself (AssignTo) and
    // fails with "Cannot assign a <source class> to a <this class>" ("nil" for no source).
    virtual void Assign(const TPersistent* Source);

    std::u16string ClassName() const override { return u"TPersistent"; }

protected:
    // Copies this object into Dest; the base form fails as Assign does.
    virtual void AssignTo(TPersistent* Dest) const;

    // Raises the "Cannot assign" error with Source's class name and this object's.
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

}  // namespace runtime
