#pragma once

#include <exception>
#include <string>

namespace runtime {

// The base of every error family of the system (conversion, database, report engine): the text
// in UTF-16 as Message(), the same text in UTF-8 as what(). Catching EError is catching an error
// whose message was written for the user.
class EError : public std::exception {
public:
    explicit EError(std::u16string message);

    const std::u16string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    std::u16string FMessage;
    std::string FUtf8;
};

// The message of any exception, in UTF-16: Message() of an EError, what() of any other (read as
// UTF-8), so that callers need not ask what kind of error they caught.
std::u16string MessageOf(const std::exception& error);

}  // namespace runtime
