#pragma once
// Random logs that hold a little of everything a log can: every tag type,
// escapes, KTF frames (stuffed, broken, cut by tags, with bad checksums),
// fast packets, sentences, CAN ASCII and "Rx "/"Tx " lines, text and binary.
#include <cstddef>
#include <cstdint>

#include "tests/support/LogWriter.h"

namespace Velmora::Test {

// The same seed gives the same log.
Bytes randomLog(uint32_t seed, size_t records);

} // namespace Velmora::Test
