#pragma once

#include "runtime/error.h"

#include <string>

namespace runtime {

// The one exception type through which conversions and the calendar report failures.
class EConvertError : public EError {
public:
    explicit EConvertError(std::u16string message);
};

}  // namespace runtime
