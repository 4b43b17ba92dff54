#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The registry layer's error, e.g. "Invalid data type for 'Password'".
class ERegistryException : public std::runtime_error {
public:
    explicit ERegistryException(const std::u16string& message);
    const std::u16string& Message() const noexcept { return FMessage; }

private:
    std::u16string FMessage;
};

}  // namespace platform
