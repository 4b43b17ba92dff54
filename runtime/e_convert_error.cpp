#include "runtime/e_convert_error.h"

#include "runtime/unicode.h"

namespace runtime {

EConvertError::EConvertError(std::u16string message)
    : FMessage(std::move(message)), FUtf8(Utf16ToUtf8(FMessage)) {}

}  // namespace runtime
