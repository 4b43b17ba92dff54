/*
 * Copies between objects by double dispatch: Assign hands the target to the source's AssignTo,
 * whose base form refuses by throwing EConvertError that names both classes.
 */
#include "runtime/persistent.h"

#include "runtime/e_convert_error.h"

namespace runtime {

void TPersistent::Assign(const TPersistent* Source) {
    // AssignError throws, so a null Source never reaches the call below.
    if (Source == nullptr)
        AssignError(nullptr);
    Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) const {
    Dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* Source) const {
    const std::u16string source_name = Source != nullptr ? Source->ClassName() : u"nil";
    throw EConvertError(u"Cannot assign a " + source_name + u" to a " + ClassName());
}

}  // namespace runtime
