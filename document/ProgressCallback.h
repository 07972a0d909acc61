#pragma once
// How long operations report their progress and are asked to stop.
#include <cstdint>
#include <functional>

namespace Velmora {

// Called with (done, total) by long operations; false asks them to stop.
using ProgressCallback = std::function<bool(uint64_t done, uint64_t total)>;

} // namespace Velmora
