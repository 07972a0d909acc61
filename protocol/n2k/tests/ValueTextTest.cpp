#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "protocol/n2k/ValueText.h"
#include "protocol/values/ByteText.h"

using namespace Velmora;

TEST(ValueText, Strings)
{
    const uint8_t abc[] = {0x05, 0x01, 'A', 'B', 'C'};
    EXPECT_EQ(n2kStringText(abc, 5), "ABC");
    EXPECT_EQ(n2kStringText(abc, 4), "Buffer size gievn is too small [Size=4, Expected 5]");
    const uint8_t wrongType[] = {0x05, 0x00, 'A', 'B', 'C'};
    EXPECT_EQ(n2kStringText(wrongType, 5), "Not a valid string type [Code=0]");
    const uint8_t tooShortL[] = {0x01, 0x01, 'A'};
    EXPECT_EQ(n2kStringText(tooShortL, 3), "");
    // The header itself must be present before it is read.
    EXPECT_EQ(n2kStringText(abc, 1), "Buffer size gievn is too small [Size=1, Expected 2]");
    EXPECT_EQ(n2kStringText(nullptr, 0), "Buffer size gievn is too small [Size=0, Expected 2]");

    const uint8_t mixed[] = {'h', 'i', 0x00, '!', 0x80, 'x'};
    EXPECT_EQ(asciiText(mixed, sizeof mixed), std::string("hi\0!", 4));
    EXPECT_EQ(asciiText(mixed, 2), "hi");
    EXPECT_EQ(textFromBytes(mixed, 6), std::string("hi\0!", 4));
    EXPECT_EQ(asciiText(nullptr, 4), "");
}

TEST(ValueText, DscAddresses)
{
    const uint8_t address[] = {1, 23, 45, 67, 89};
    EXPECT_EQ(dscAddressText(address, 5), "0123456789");
    EXPECT_EQ(dscAddressText(address, 4), "Error - DSC Message address not 5 bytes");
    const uint8_t withHundred[] = {1, 100, 45, 255, 9};
    EXPECT_EQ(dscAddressText(withHundred, 5), "014509");
}
