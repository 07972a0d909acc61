/*
 * Keeps the display settings process-wide: the eight-byte UnitPreferences record lives in one
 * atomic 64-bit word, so a reader always gets all eight bytes from a single store, and the hex
 * flag lives in an atomic bool. pack and unpackUnitPreferences translate the record to and from
 * the compact settings form, where most units take a two-bit code.
 */
#include "protocol/n2k/UnitPreferences.h"

#include <atomic>

namespace Velmora {

namespace {

// Byte i of the word is P[i], so userUnits sits lowest; fromWord undoes this, and a record comes
// back from the round trip unchanged.
uint64_t toWord(const UnitPreferences& p)
{
    uint64_t w = 0;
    for (size_t i = 0; i < 8; ++i)
        w |= static_cast<uint64_t>(p[i]) << (8 * i);
    return w;
}

UnitPreferences fromWord(uint64_t w)
{
    UnitPreferences p;
    for (size_t i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(w >> (8 * i));
    return p;
}

// Both settings are read by value formatting on any thread while the UI thread
// may change them, so they are held as atomics (the record as one word).
std::atomic<uint64_t>& preferenceWord()
{
    // Starts as the default record on first use, so a read before any set gives the initial
    // settings.
    static std::atomic<uint64_t> word{toWord(UnitPreferences{})};
    return word;
}

std::atomic<bool> hexFlag{false};

// Reads the two-bit code at shift and turns code 3 into threeMeans; with 0x3000 and shift 13 the
// code is 1, the default position form.
uint8_t twoBits(uint32_t value, unsigned shift, uint8_t threeMeans)
{
    const auto v = static_cast<uint8_t>((value >> shift) & 3u);
    return v == 3 ? threeMeans : v;
}

} // namespace

uint8_t UnitPreferences::operator[](size_t i) const
{
    // The const form gives 0 past index 7, where the writable form below gives P[7].
    const uint8_t bytes[8] = {userUnits, temperature, speed, distance, pressure, volume, angle, position};
    return i < 8 ? bytes[i] : 0;
}

uint8_t& UnitPreferences::operator[](size_t i)
{
    switch (i) {
    case 0: return userUnits;
    case 1: return temperature;
    case 2: return speed;
    case 3: return distance;
    case 4: return pressure;
    case 5: return volume;
    case 6: return angle;
    default: return position;
    }
}

uint32_t UnitPreferences::pack() const
{
    // Bits 0-1 hold temperature, 2-3 speed, 4-5 distance, 6-7 pressure, 8-9 volume, 10-11 angle,
    // bit 12 user units as one flag, and 13-14 the position form.
    return (temperature & 3u) | (speed & 3u) << 2 | (distance & 3u) << 4 | (pressure & 3u) << 6
         | (volume & 3u) << 8 | (angle & 3u) << 10 | (userUnits != 0 ? 1u : 0u) << 12 | (position & 3u) << 13;
}

void unpackUnitPreferences(UnitPreferences& out, uint32_t value)
{
    out.temperature = twoBits(value, 0, 0);
    out.speed = twoBits(value, 2, 0);
    out.distance = twoBits(value, 4, 0);
    out.pressure = twoBits(value, 6, 0);
    // Volume and angle are read as one bit; a set upper bit of their pair gives 0 instead.
    out.volume = (value & (1u << 9)) ? 0 : static_cast<uint8_t>((value >> 8) & 1u);
    out.angle = (value & (1u << 11)) ? 0 : static_cast<uint8_t>((value >> 10) & 1u);
    out.userUnits = static_cast<uint8_t>((value >> 12) & 1u);
    out.position = twoBits(value, 13, 1);
}

UnitPreferences unitPreferences()
{
    return fromWord(preferenceWord().load(std::memory_order_acquire));
}

void setUnitPreferences(const UnitPreferences& preferences)
{
    preferenceWord().store(toWord(preferences), std::memory_order_release);
}

bool hexDisplay()
{
    return hexFlag.load(std::memory_order_acquire);
}

void setHexDisplay(int v)
{
    hexFlag.store((v & 1) != 0, std::memory_order_release);
}

} // namespace Velmora
