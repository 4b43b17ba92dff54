/*
 * Stores each message in UTF-16 and UTF-8 together; MessageOf finds an EError by dynamic_cast,
 * otherwise converting what().
 */
#include "runtime/error.h"

#include "runtime/unicode.h"

namespace runtime {

// FUtf8 is built from FMessage, which works because FMessage is declared first.
EError::EError(std::u16string message)
    : FMessage(std::move(message)), FUtf8(Utf16ToUtf8(FMessage)) {}

std::u16string MessageOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const EError*>(&error)) {
        return own->Message();
    }
    return Utf8ToUtf16(error.what());
}

}  // namespace runtime
