#pragma once
// The view-filter flag word that the shell keeps and each document applies.
#include <cstdint>

namespace Velmora {

// The view-filter flag word: which kinds of elements a document shows.
class ViewFilterFlags {
public:
    static constexpr uint32_t FastPacketFrames = 0x01;        // "Show Fast Packet frames"
    static constexpr uint32_t ReassembledFastPackets = 0x02;  // "Show reassembled fast packets"
    static constexpr uint32_t HideTx = 0x04;                  // "Hide Tx Messages"
    static constexpr uint32_t HideRx = 0x08;                  // "Hide Rx Messages"
    static constexpr uint32_t Timestamps = 0x10;              // "Show TQR Timestamps"
    static constexpr uint32_t Default = ReassembledFastPackets;

    ViewFilterFlags() = default;
    explicit ViewFilterFlags(uint32_t bits) : bits(bits) {}

    // Copies the bits of other when they differ, and marks the change.
    void assign(const ViewFilterFlags& other)
    {
        if (bits != other.bits) {
            bits = other.bits;
            changed = true;
        }
    }

    bool isChanged() const { return changed; }
    void clearChanged() { changed = false; }

    bool showFastPacketFrames() const { return bits & FastPacketFrames; }
    bool showReassembledFastPackets() const { return bits & ReassembledFastPackets; }
    bool hideTx() const { return bits & HideTx; }
    bool hideRx() const { return bits & HideRx; }
    bool showTimestamps() const { return bits & Timestamps; }

    void toggleFastPacketFrames() { toggle(FastPacketFrames); }
    void toggleReassembledFastPackets() { toggle(ReassembledFastPackets); }
    void toggleHideTx() { toggle(HideTx); }
    void toggleHideRx() { toggle(HideRx); }
    void toggleTimestamps() { toggle(Timestamps); }

    bool changed = true;
    uint32_t bits = Default;

private:
    void toggle(uint32_t mask)
    {
        bits ^= mask;
        changed = true;
    }
};

} // namespace Velmora
