/*
 * Passes the conversion error text unchanged to the EError base.
 */
#include "runtime/e_convert_error.h"

namespace runtime {

EConvertError::EConvertError(std::u16string message) : EError(std::move(message)) {}

}  // namespace runtime
