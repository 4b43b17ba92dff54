#include "database/database_error.h"

#include "database/text_conversion.h"

namespace database {

EDatabaseError::EDatabaseError(const std::u16string& message)
    : std::runtime_error(Utf16ToUtf8(message)), FMessage(message) {}

EDatabaseError::EDatabaseError(const std::string& utf8Message)
    : std::runtime_error(utf8Message), FMessage(Utf8ToUtf16(utf8Message)) {}

}  // namespace database
