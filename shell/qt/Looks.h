#pragma once
// The application looks of the View menu: one style with the palettes of
// the blue, black, silver and aqua looks; the older looks take the nearest.
#include <QPalette>

#include <cstdint>

namespace Velmora::Shell {

// The palette of a look id (210-218); any other id is the silver look.
QPalette lookPalette(std::uint32_t look);
// Applies the look, and the one style of every look, to the whole application.
void applyLook(std::uint32_t look);

} // namespace Velmora::Shell
