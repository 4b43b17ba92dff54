#include "database/database_error.h"

#include "runtime/unicode.h"

namespace database {

EDatabaseError::EDatabaseError(const std::u16string& message)
    : std::runtime_error(runtime::Utf16ToUtf8(message)), FMessage(message) {}

EDatabaseError::EDatabaseError(const std::string& utf8Message)
    : std::runtime_error(utf8Message), FMessage(runtime::Utf8ToUtf16(utf8Message)) {}

}  // namespace database
