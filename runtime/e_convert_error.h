#pragma once

#include <exception>
#include <string>

namespace runtime {

// The one exception type through which conversions and the calendar report failures.
class EConvertError : public std::exception {
public:
    explicit EConvertError(std::u16string message);

    const std::u16string& Message() const noexcept { return FMessage; }
    // UTF-8 form of Message().
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    std::u16string FMessage;
    std::string FUtf8;
};

}  // namespace runtime
