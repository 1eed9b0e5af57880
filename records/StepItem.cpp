/*
 * Moves a u32 bit for bit through the first four bytes of dValue, without converting it to a
 * double.
 */
#include "StepItem.h"

#include <cstring>

u32 st_StepItem::GetValueU32() const
{
    u32 value = 0;
    std::memcpy(&value, &dValue, sizeof(value));
    return value;
}

void st_StepItem::SetValueU32(u32 value)
{
    unsigned char bytes[sizeof(dValue)] = {};
    std::memcpy(bytes, &value, sizeof(value));
    std::memcpy(&dValue, bytes, sizeof(dValue));
}
