#pragma once
// Decimal digits written into text two at a time: the exports write millions
// of small numbers, and a digit pair per division halves the divisions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/core/HotInline.h"

namespace Velmora {

// "00" to "99".
inline constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[size_t(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[size_t(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the digits of n backwards, ending before `end`; returns the first.
// Always inline: a call costs as much as the digits of a small number.
VELMORA_HOT_INLINE inline char* putDigitsBackwards(char* end, uint64_t n)
{
    char* p = end;
    // A pair is one two-byte copy.
    while (n >= 100) {
        const size_t pair = size_t(n % 100) * 2;
        n /= 100;
        p -= 2;
        std::memcpy(p, &kDigitPairs[pair], 2);
    }
    if (n >= 10) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[size_t(n) * 2], 2);
    } else {
        *--p = static_cast<char>('0' + n);
    }
    return p;
}

// Writes exactly `places` digits of n (n < 10^places, zeros in front)
// backwards, ending before `end`; returns the first. The count is known at
// compile time: the digits take no loop and no test.
template <size_t places>
VELMORA_HOT_INLINE inline char* putPlacesBackwards(char* end, uint64_t n)
{
    char* p = end;
    for (size_t i = 0; i < places / 2; ++i) {
        const size_t pair = size_t(n % 100) * 2;
        n /= 100;
        p -= 2;
        std::memcpy(p, &kDigitPairs[pair], 2);
    }
    if constexpr (places % 2 != 0)
        *--p = static_cast<char>('0' + n);
    return p;
}

} // namespace Velmora
