/*
 * Finds the record of an NMEA 0183 sentence by its formatter with a binary search over
 * libN183SentenceTable. The table must be sorted by address with the two-character talker skipped.
 * The search returns null for a null formatter or one not in the table.
 */
#include "protocol/n183/LibN183.h"

#include <cstring>

namespace Velmora {

const LibN183Sentence_s* findN183Sentence(const char* formatter)
{
    if (formatter == nullptr)
        return nullptr;
    size_t lo = 0;
    size_t hi = libN183SentenceTableSize;
    while (lo != hi) {
        const size_t mid = (lo + hi) / 2;
        const LibN183Sentence_s& record = libN183SentenceTable[mid];
        // The talker is not part of the key.
        const int order = std::strcmp(formatter, record.address + 2);
        if (order == 0)
            return &record;
        if (order < 0) {
            if (hi == mid)
                break;
            hi = mid;
        } else {
            if (lo == mid)
                break;
            lo = mid;
        }
    }
    return nullptr;
}

} // namespace Velmora
