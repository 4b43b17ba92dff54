#pragma once

#include "runtime/error.h"

#include <string>

namespace platform {

// The registry layer's error, e.g. "Invalid data type for 'Password'".
class ERegistryException : public runtime::EError {
public:
    explicit ERegistryException(const std::u16string& message) : runtime::EError(message) {}
};

}  // namespace platform
