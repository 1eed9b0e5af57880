/*
 * Converts address limits to list entries and back.
 */
#include "SearchLimitChoice.h"

namespace SearchLimitChoice {

int IndexForValue(int value)
{
    // 45 gives 4 - 1 = 3, and entry 3 stands for 40.
    const int index = value / 10 - 1;
    return index >= 0 && index < kChoices ? index : -1;
}

int ValueForIndex(int index) { return index >= 0 && index < kChoices ? (index + 1) * 10 : 0; }

} // namespace SearchLimitChoice
