#pragma once

#include "runtime/error.h"

#include <string>

namespace database {

// Every failure of the connection, a provider or a query. The message never holds a password.
class EDatabaseError : public runtime::EError {
public:
    explicit EDatabaseError(const std::u16string& message);
    explicit EDatabaseError(const std::string& utf8Message);
};

// Raised when a command runs longer than its CommandTimeout.
class ECommandTimeout : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

}  // namespace database
