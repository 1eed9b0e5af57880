#pragma once
#include <concepts>
#include <limits>
#include <type_traits>
#include <utility>

// Converts a number to an integer type without undefined behaviour: a value
// outside the type's range becomes its nearest end, a real number is cut
// toward zero as a plain cast cuts it, and NaN becomes 0. Limits typed by
// the operator or read from files go through here before the engine compares
// or stores them as integers.
template <std::integral To, class From>
    requires std::is_arithmetic_v<From>
constexpr To ClampCast(From value)
{
    using Limits = std::numeric_limits<To>;
    if constexpr (std::is_floating_point_v<From>) {
        if (value != value) return 0; // NaN
        // Both ends as long double hold every 64-bit limit exactly.
        const long double v = value;
        if (v <= static_cast<long double>(Limits::min())) return Limits::min();
        if (v >= static_cast<long double>(Limits::max())) return Limits::max();
        return static_cast<To>(value);
    } else {
        if (std::cmp_less(value, Limits::min())) return Limits::min();
        if (std::cmp_greater(value, Limits::max())) return Limits::max();
        return static_cast<To>(value);
    }
}
