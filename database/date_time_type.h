#pragma once

// Stand-in until the runtime layer provides the shared date-time type.
namespace database {
using TDateTime = double;
}  // namespace database
