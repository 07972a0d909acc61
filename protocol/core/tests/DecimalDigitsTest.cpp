#include "protocol/core/DecimalDigits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Velmora;

namespace {

std::string wordText(uint64_t word)
{
    char chars[8];
    std::memcpy(chars, &word, 8);
    return std::string(chars, 8);
}

} // namespace

TEST(DecimalDigits, EightDigitsInOneWord)
{
    // Each group of two and each digit at its edges: a carry or a borrow
    // between the groups shows as a wrong digit next to it.
    const struct {
        uint32_t n;
        const char* want;
    } cases[] = {
        {0, "00000000"},         {1, "00000001"},         {9, "00000009"},         {10, "00000010"},
        {99, "00000099"},        {100, "00000100"},       {999, "00000999"},       {1000, "00001000"},
        {9999, "00009999"},      {10000, "00010000"},     {10001, "00010001"},     {99990000, "99990000"},
        {1000000, "01000000"},   {10000000, "10000000"},  {12345678, "12345678"},  {87654321, "87654321"},
        {90000009, "90000009"},  {9999999, "09999999"},   {50505050, "50505050"},  {99999999, "99999999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordText(eightDigitsWord(c.n)), c.want) << c.n;
    // Spread over the whole range, against the C library's own digits.
    for (uint32_t n = 0; n < 100000000; n += 9973) {
        char want[16];
        std::snprintf(want, sizeof want, "%08u", static_cast<unsigned>(n));
        ASSERT_EQ(wordText(eightDigitsWord(n)), want) << n;
    }
}
