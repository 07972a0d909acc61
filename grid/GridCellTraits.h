#pragma once
// Colours and the display and editing traits of a table cell.
#include <cstdint>
#include <string>

namespace Velmora {

// 0x00BBGGRR, red in the low byte.
using Colour = std::uint32_t;

// A row background of this value means the table gives no colour of its own.
inline constexpr Colour kNoColour = 0xFFFFFFFFu;

// Display and editing traits of one cell. The caller makes the record with its
// defaults; the table changes what it wants.
struct GridCellTraits {
    enum Format : std::int32_t { Left = 0, Right = 1, Centre = 2 };
    enum EditKind : std::int32_t { Choices = 0, Numeric = 1, PlainText = 2, CheckImage = 3 };

    std::int32_t format = Left;
    std::int32_t editKind = PlainText;
    Colour backColourValue = 0xFFFFFF;
    bool backColourSet = false;
    Colour textColourValue = 0;
    bool textColourSet = false;

    virtual ~GridCellTraits() = default;

    // Writes the background into `colour` only when one was set, so the
    // caller's own default survives an unset trait.
    virtual void backColour(Colour& colour) const
    {
        if (backColourSet)
            colour = backColourValue;
    }
    virtual void setBackColour(Colour colour)
    {
        backColourValue = colour;
        backColourSet = true;
    }
    virtual void textColour(Colour& colour) const
    {
        if (textColourSet)
            colour = textColourValue;
    }
    virtual void setTextColour(Colour colour)
    {
        textColourValue = colour;
        textColourSet = true;
    }
};

// One context-menu entry offered by a table.
struct GridMenuItem {
    std::uint32_t id = 0;
    std::string text;
};

} // namespace Velmora
