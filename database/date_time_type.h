#pragma once

#include "runtime/types.h"

namespace database {
using runtime::TDateTime;
} // namespace database
