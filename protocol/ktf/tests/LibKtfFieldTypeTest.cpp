/*
 * Checks the field type table row by row against an inline list of code, size and exponent. Each
 * code must be found by findKtfFieldType at the table slot of the same index, and must carry its
 * code plus one, its size and exponent, the expected signedness, and a non-null description and
 * render hint. Codes from the table count upward must find nothing.
 */
#include <gtest/gtest.h>

#include <set>

#include "protocol/ktf/LibKtfFieldType.h"

using namespace Velmora;

TEST(LibKtfFieldType, RowsAreAddressedByCodeWithTheirSizesAndExponents)
{
    // (code, size, exponent) of every type.
    struct Row {
        int code, size, exponent;
    } rows[] = {
        {0, 1, 0},  {1, 1, 0},  {2, 2, 0},   {3, 2, 0},  {4, 4, 0},  {5, 4, 0},  {6, 8, 0},   {7, 8, 0},
        {8, 1, 0},  {9, 1, 0},  {10, 32, 0}, {11, 1, 0}, {12, 1, 0}, {13, 1, 0}, {14, 2, 0},  {15, 4, 0},
        {16, 2, 0}, {17, 4, 0}, {18, 4, 0},  {19, 2, -2}, {20, 2, -3}, {21, 2, 0}, {22, 2, 0}, {23, 2, 0},
        {24, 2, 0}, {25, 4, 0}, {26, 4, 0},  {27, 4, 0}, {28, 4, 0}, {29, 8, 0}, {30, 2, 0},  {31, 2, 0},
        {32, 2, 0}, {33, 1, 0}, {34, 3, 0},  {35, 4, 0}, {36, 8, 0}, {37, 4, 0}, {38, 2, 0},  {39, 1, 0},
        {40, 1, 0}, {41, 12, 0}, {42, 1, 0}, {43, 1, 0}, {44, 4, 0}, {45, 8, 0}, {46, 4, 0},  {47, 1, 0},
        {48, 4, -6}, {49, 4, -6}, {50, 4, -2}, {51, 4, -2}, {52, 4, -6}, {53, 0, 0},
    };
    // The row list must cover the whole table, so a type added without a row here fails at once.
    ASSERT_EQ(libKtfFieldTypeCount, std::size(rows));
    const std::set<int> signedCodes = {1, 3, 5, 7, 48, 49, 50, 51, 52};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        const LibKtfFieldType_s* t = findKtfFieldType(static_cast<uint32_t>(r.code));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t, &libKtfFieldTypeTable[r.code]);
        EXPECT_EQ(t->code, r.code);
        EXPECT_EQ(t->codePlusOne, static_cast<uint32_t>(r.code + 1));
        EXPECT_EQ(t->size, r.size);
        EXPECT_EQ(t->exponent, r.exponent);
        EXPECT_EQ(isSignedKtfFieldType(*t), signedCodes.count(r.code) == 1);
        EXPECT_NE(t->description, nullptr);
        EXPECT_NE(t->renderHint, nullptr);
    }
    // One past the last code and the largest uint32_t both lie outside the table.
    EXPECT_EQ(findKtfFieldType(static_cast<uint32_t>(libKtfFieldTypeCount)), nullptr);
    EXPECT_EQ(findKtfFieldType(0xFFFFFFFFu), nullptr);
}
