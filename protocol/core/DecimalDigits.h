#pragma once
// Decimal digits written into text two at a time: the exports write millions
// of small numbers, and a digit pair per division halves the divisions.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
// compile time: the digits take no loop and no test, and up to nine of them
// 32-bit arithmetic.
template <size_t places>
VELMORA_HOT_INLINE inline char* putPlacesBackwards(char* end, uint64_t n)
{
    using Digits = std::conditional_t<(places <= 9), uint32_t, uint64_t>;
    auto m = static_cast<Digits>(n);
    char* p = end;
    for (size_t i = 0; i < places / 2; ++i) {
        const size_t pair = size_t(m % 100) * 2;
        m /= 100;
        p -= 2;
        std::memcpy(p, &kDigitPairs[pair], 2);
    }
    if constexpr (places % 2 != 0)
        *--p = static_cast<char>('0' + m);
    return p;
}

// The eight digits of n < 10^8 (zeros in front) as the characters of one
// word in memory order, the first digit in its lowest byte. They are worked
// out side by side, four groups of two and then eight of one: a few
// multiplications in place of four pair divisions (the fine positions of a
// large export have ten places and more).
VELMORA_HOT_INLINE inline uint64_t eightDigitsWord(uint32_t n)
{
    static_assert(std::endian::native == std::endian::little, "digit words are stored low byte first");
    // The first four digits in the low half, so that they come first.
    uint64_t word = (n / 10000) | (uint64_t(n % 10000) << 32);
    // Each half (below 10^4) into its hundreds and the rest: v x 10486 / 2^20
    // is v / 100 for every v below 10^4, and stays inside its half.
    uint64_t high = ((word * 10486) >> 20) & 0x0000007F0000007FULL;
    word = high | ((word - high * 100) << 16);
    // Each quarter (below 100) into its tens and ones: v x 103 / 2^10 is
    // v / 10 for every v below 100.
    high = ((word * 103) >> 10) & 0x000F000F000F000FULL;
    word = high | ((word - high * 10) << 8);
    return word + 0x3030303030303030ULL;
}

} // namespace Velmora
