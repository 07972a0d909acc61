#pragma once
// The display settings: the units values are shown in and the hex-address flag.
#include <cstddef>
#include <cstdint>

namespace Velmora {

// Unit codes of UnitPreferences; any other value counts as the first choice.
namespace TemperatureUnit { constexpr uint8_t Celsius = 0, Fahrenheit = 1, Kelvin = 2; }
namespace SpeedUnit { constexpr uint8_t Knots = 0, Mph = 1, Kmh = 2; }
namespace DistanceUnit { constexpr uint8_t NauticalMiles = 0, StatuteMiles = 1, Kilometres = 2; }
namespace PressureUnit { constexpr uint8_t Psi = 0, Bar = 1, KiloPascal = 2; }
namespace VolumeUnit { constexpr uint8_t Litres = 0, UsGallons = 1; }
namespace AngleUnit { constexpr uint8_t Degrees = 0, Radians = 1; }
namespace PositionForm { constexpr uint8_t DecimalDegrees = 0, DegreesDecimalMinutes = 1, DegreesMinutesSeconds = 2; }

// The units in which decoded values are shown: eight bytes, indexable as
// P[0] (user units on) to P[7] (position form).
struct UnitPreferences {
    uint8_t userUnits = 1;
    uint8_t temperature = TemperatureUnit::Celsius;
    uint8_t speed = SpeedUnit::Knots;
    uint8_t distance = DistanceUnit::NauticalMiles;
    uint8_t pressure = PressureUnit::Psi;
    uint8_t volume = VolumeUnit::Litres;
    uint8_t angle = AngleUnit::Degrees;
    uint8_t position = PositionForm::DegreesDecimalMinutes;

    // The settings form ("unit_preferences"); the initial record packs to 0x3000.
    uint32_t pack() const;

    uint8_t operator[](size_t i) const;
    uint8_t& operator[](size_t i); // an index past 7 reaches P[7]

    friend bool operator==(const UnitPreferences&, const UnitPreferences&) = default;
};

static_assert(sizeof(UnitPreferences) == 8);

// User units off: every value in the units the catalogue gives.
inline constexpr UnitPreferences kCatalogueUnits{.userUnits = 0};

// Fills `out` from the settings form; codes of 3 read as the first choice (the
// position form as 1), and set "invalid" bits 9 and 11 clear bytes 5 and 6.
void unpackUnitPreferences(UnitPreferences& out, uint32_t value);

// The process-wide choice. Readers get a consistent snapshot from any thread;
// the shell changes it on its UI thread.
UnitPreferences unitPreferences();
void setUnitPreferences(const UnitPreferences& preferences);

// Addresses shown in hexadecimal ("Show Addresses as Hex"); off at start.
bool hexDisplay();
void setHexDisplay(int v); // the flag becomes v & 1

} // namespace Velmora
