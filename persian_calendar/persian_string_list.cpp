/*
 * Gives an entry of a name list, or empty text where the index has none.
 */
#include "persian_calendar/persian_string_list.h"

namespace persian_calendar {

std::u16string TPersianStringList::ItemOrEmpty(std::int32_t Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= Count())
        return {};
    return Strings(static_cast<std::size_t>(Index));
}

}  // namespace persian_calendar
