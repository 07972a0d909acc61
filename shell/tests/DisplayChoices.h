#pragma once
// Puts back the process-wide display choices (units, hex addresses) that a
// test changes.
#include "protocol/n2k/UnitPreferences.h"

namespace Velmora::ShellTest {

struct DisplayChoices {
    DisplayChoices() : units(unitPreferences()), hex(hexDisplay()) {}
    ~DisplayChoices()
    {
        setUnitPreferences(units);
        setHexDisplay(hex);
    }
    DisplayChoices(const DisplayChoices&) = delete;
    DisplayChoices& operator=(const DisplayChoices&) = delete;

    UnitPreferences units;
    bool hex;
};

} // namespace Velmora::ShellTest
