#pragma once
// Decimal digits written into text two at a time: the exports write millions
// of small numbers, and a digit pair per division halves the divisions.
#include <array>
#include <cstddef>
#include <cstdint>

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
inline char* putDigitsBackwards(char* end, uint64_t n)
{
    char* p = end;
    while (n >= 100) {
        const size_t pair = size_t(n % 100) * 2;
        n /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    if (n >= 10) {
        *--p = kDigitPairs[size_t(n) * 2 + 1];
        *--p = kDigitPairs[size_t(n) * 2];
    } else {
        *--p = static_cast<char>('0' + n);
    }
    return p;
}

} // namespace Velmora
