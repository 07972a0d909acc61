#pragma once
// What a document lets into its rows: view flags, PGN and source filters, an element range.
#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "document/ViewFilterFlags.h"
#include "platform/Files.h"

namespace Velmora {

// The PGNs of a document: those met (seen), those let through (enabled), and
// the list offered to the filter pane.
class PgnFilter {
public:
    PgnFilter();

    // Records a PGN met while parsing: into seen and enabled, and the list marked
    // stale, the first time it is met. Returns true when it was new.
    bool noteSeen(uint32_t pgn);

    // Rebuilds the list from seen when it is stale, leaving out fast-packet PGNs
    // unless listFastPackets; true when it rebuilt.
    bool refreshList();
    // Every seen PGN enabled.
    void selectAll();
    void markDirty() { dirty = true; }

    std::set<uint32_t> seen;
    std::set<uint32_t> enabled;
    std::vector<uint32_t> list;
    std::atomic<bool> dirty {true};
    bool listFastPackets = true;

private:
    // Fast check of PGNs already noted; PGNs are 18 bits. Set up at the
    // first PGN, with zero pages from the system that are given as they are
    // first touched, so that a document pays only for the words its PGNs reach.
    static constexpr uint32_t kBitmapPgns = 1u << 18;
    Platform::PageBuffer notedPages;
};

// The source addresses of a document, as PgnFilter.
class SourceFilter {
public:
    bool noteSeen(uint8_t source);
    bool refreshList();
    void selectAll();
    void markDirty() { dirty = true; }

    std::set<uint8_t> seen;
    std::set<uint8_t> enabled;
    std::vector<uint8_t> list;
    std::atomic<bool> dirty {true};

private:
    uint64_t noted[4] = {};
};

// True for a PGN that the dictionary marks as single-frame.
bool isSingleFramePgn(uint32_t pgn);

// One document's filters: its copy of the view flags, the PGN and source
// filters and an inclusive range of element indices.
class TQRDocFilters {
public:
    TQRDocFilters() = default;
    TQRDocFilters(const TQRDocFilters&) = delete;
    TQRDocFilters& operator=(const TQRDocFilters&) = delete;

    ViewFilterFlags viewFlags() const { return flags; }
    // Copies the bits when they differ (the copy is marked changed) and marks the filters changed.
    void setViewFlags(const ViewFilterFlags& newFlags);

    PgnFilter& pgnFilter() { return pgns; }
    const PgnFilter& pgnFilter() const { return pgns; }
    SourceFilter& sourceFilter() { return sources; }
    const SourceFilter& sourceFilter() const { return sources; }

    bool hasChanges() const;
    void clearChanges();

    void setRangeStart(uint32_t index);
    void setRangeEnd(uint32_t index);
    void clearRange();
    void clearRangeStart();
    void clearRangeEnd();
    bool isRangeStartSet() const { return rangeStartSet; }
    bool isRangeEndSet() const { return rangeEndSet; }
    uint32_t rangeStart() const { return rangeStartIndex; }
    uint32_t rangeEnd() const { return rangeEndIndex; }

private:
    ViewFilterFlags flags;
    bool changed = true;
    PgnFilter pgns;
    SourceFilter sources;
    uint32_t rangeStartIndex = 0;
    bool rangeStartSet = false;
    uint32_t rangeEndIndex = 0;
    bool rangeEndSet = false;
};

} // namespace Velmora
