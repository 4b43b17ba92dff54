/*
 * Gives database failures a UTF-16 message, converting text passed as std::string from UTF-8
 * first.
 */
#include "database/database_error.h"

#include "runtime/unicode.h"

namespace database {

EDatabaseError::EDatabaseError(const std::u16string& message) : runtime::EError(message) {}

EDatabaseError::EDatabaseError(const std::string& utf8Message)
    : runtime::EError(runtime::Utf8ToUtf16(utf8Message)) {}

}  // namespace database
