/*
 * Tests the eight-slot UnitPreferences value: its default, its packing into one integer and
 * unpacking back, and the process-wide getters and setters for the choice and the hex display
 * flag. The make helper builds a value slot by slot so expected choices read compactly. The
 * round-trip test walks every combination within the per-slot ranges it treats as valid. The last
 * test saves and restores the global state so later tests start from what they had.
 */
#include <gtest/gtest.h>

#include <thread>

#include "protocol/n2k/UnitPreferences.h"

using namespace Velmora;

namespace {

// Argument order is slot order: b0 goes to p[0] through b7 to p[7].
UnitPreferences make(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7)
{
    UnitPreferences p;
    const uint8_t bytes[] = {b0, b1, b2, b3, b4, b5, b6, b7};
    for (size_t i = 0; i < 8; ++i)
        p[i] = bytes[i];
    return p;
}

} // namespace

TEST(UnitPreferences, InitialChoicePacksToTheSettingsDefault)
{
    const UnitPreferences initial;
    EXPECT_EQ(initial, make(1, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(initial.pack(), 0x3000u);
    EXPECT_EQ(make(1, 2, 1, 2, 1, 1, 1, 2).pack(), 0x5566u);
}

TEST(UnitPreferences, UnpackReadsTheUnusedCodesAsDefaults)
{
    // Starting from nines in all eight slots shows that unpack overwrites every slot rather than
    // merging into what was there.
    UnitPreferences p = make(9, 9, 9, 9, 9, 9, 9, 9);
    unpackUnitPreferences(p, 0x7FFF);
    EXPECT_EQ(p, make(1, 0, 0, 0, 0, 0, 0, 1));

    unpackUnitPreferences(p, 0x5566);
    EXPECT_EQ(p, make(1, 2, 1, 2, 1, 1, 1, 2));

    unpackUnitPreferences(p, 0);
    EXPECT_EQ(p, make(0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(UnitPreferences, EveryValidChoiceSurvivesPackAndUnpack)
{
    // Slot ranges of 2,3,3,3,3,2,2,3 give 1944 combinations; ASSERT stops at the first mismatch
    // and prints the packed word in hex.
    for (uint8_t on = 0; on < 2; ++on)
        for (uint8_t t = 0; t < 3; ++t)
            for (uint8_t s = 0; s < 3; ++s)
                for (uint8_t d = 0; d < 3; ++d)
                    for (uint8_t pr = 0; pr < 3; ++pr)
                        for (uint8_t v = 0; v < 2; ++v)
                            for (uint8_t a = 0; a < 2; ++a)
                                for (uint8_t pos = 0; pos < 3; ++pos) {
                                    const UnitPreferences p = make(on, t, s, d, pr, v, a, pos);
                                    UnitPreferences back;
                                    unpackUnitPreferences(back, p.pack());
                                    ASSERT_EQ(back, p) << std::hex << p.pack();
                                }
}

TEST(UnitPreferences, ProcessWideChoiceAndHexFlag)
{
    // EXPECT failures do not return early, so the restore at the end still runs.
    const UnitPreferences saved = unitPreferences();
    const bool savedHex = hexDisplay();

    const UnitPreferences chosen = make(0, 1, 2, 1, 2, 1, 1, 2);
    setUnitPreferences(chosen);
    UnitPreferences seen;
    // Reading on another thread checks that the choice is visible beyond the setting thread; join
    // comes before the comparison so seen is fully written.
    std::thread reader([&] { seen = unitPreferences(); });
    reader.join();
    EXPECT_EQ(seen, chosen);

    // Per these checks a setting of 3 reads as on and 2 as off, and a second read shows reading
    // does not change the flag.
    setHexDisplay(3);
    EXPECT_TRUE(hexDisplay());
    EXPECT_TRUE(hexDisplay());
    setHexDisplay(2);
    EXPECT_FALSE(hexDisplay());

    setUnitPreferences(saved);
    setHexDisplay(savedHex ? 1 : 0);
}
