#pragma once

#include <cstdint>
#include <string>

#include "runtime/string_list.h"

namespace persian_calendar {

// The list type of the calendar's month and day names: a plain string list under its own class
// name, with a read that never fails.
class TPersianStringList : public runtime::TStringList {
public:
    // The entry at Index when 0 <= Index < Count(), otherwise the empty text.
    std::u16string ItemOrEmpty(std::int32_t Index) const;

    std::u16string ClassName() const override { return u"TPersianStringList"; }
};

}  // namespace persian_calendar
