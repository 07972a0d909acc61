/*
 * Finds a message library entry by binary search over libKtfMsgTable, comparing the id first and
 * the part second, and returns a pointer into the table, or null when no entry matches.
 */
#include "protocol/ktf/LibKtfMsg.h"

namespace Velmora {

const LibKtfMsg_s* findKtfLibraryMessage(uint32_t id, uint8_t part)
{
    size_t lo = 0;
    size_t hi = libKtfMsgTableSize;
    while (lo != hi) {
        const size_t mid = (lo + hi) / 2;
        const LibKtfMsg_s& entry = libKtfMsgTable[mid];
        if (entry.id > id || (entry.id == id && entry.part > part)) {
            if (hi == mid)
                break;
            hi = mid;
        } else if (entry.id < id || entry.part < part) {
            if (lo == mid)
                break;
            lo = mid;
        } else {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace Velmora
