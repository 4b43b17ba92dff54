#pragma once

#include <stdexcept>
#include <string>

namespace database {

// Every failure of the connection, a provider or a query. The message never holds a password.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const std::u16string& message);
    explicit EDatabaseError(const std::string& utf8Message);

    const std::u16string& Message() const noexcept { return FMessage; }

private:
    std::u16string FMessage;
};

// Raised when a command runs longer than its CommandTimeout.
class ECommandTimeout : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

}  // namespace database
