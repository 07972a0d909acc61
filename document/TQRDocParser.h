#pragma once
// Turns the scanned segments of a freshly read log file into the document's
// elements: tags, KTF messages, sentences, reassembled fast packets and raw
// chunks, each with its time, direction, PGN and source address.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "document/ProgressCallback.h"
#include "document/RawSplitter.h"
#include "document/TQRDocScanner.h"
#include "document/TQRElement.h"
#include "protocol/ktf/MsgVariant.h"

namespace Velmora {

class TQRDoc;
class TQRDocFilters;
class FastPacketPool;
class IEncrypt;
namespace Ktf {
class KtfMessage;
}

// Element time in milliseconds: 0 at the start of the file, advanced by the
// device clocks the messages carry, and pulled forward (never back) to the
// time elapsed since the first time tag whenever a later tag shows more.
struct TimestampTracker {
    bool u16Started = false;
    uint16_t lastU16 = 0;
    bool u32Started = false;
    uint32_t lastU32 = 0;
    bool tagStarted = false;
    uint64_t lastTagTicks = 0;
    uint64_t elapsedTicks = 0;
    uint32_t currentMs = 0;

    // True (and nothing changed) for a tag earlier than the last one.
    bool addTimeTag(uint64_t ticks);
    // A wrapping 16-bit millisecond clock.
    void addDeviceTime16(uint16_t value);
    // A 32-bit millisecond clock; a step backwards is ignored and the older,
    // larger value kept.
    void addDeviceTime32(uint32_t value);
    // Milliseconds since midnight on the same 32-bit clock: a step back of
    // more than half a day has passed midnight and advances by what is left
    // of the day; smaller steps back are ignored as above.
    void addTimeOfDay(uint32_t msOfDay);
};

// What a parse met, for its summary lines and for tests.
struct ParseCounts {
    uint64_t conflicts = 0;       // time tags that went backwards
    uint64_t fastPackets = 0;     // reassembled packets added
    uint64_t fastPacketBytes = 0; // their total length
    uint64_t rejoins = 0;         // frames cut by a tag and joined again
    uint64_t fallbacks = 0;       // cut frames that could not be joined
};

class TQRDocParser {
public:
    // Progress is reported once per this many segments...
    static constexpr size_t kProgressSegments = 2048;
    // ...and inside one raw segment once per this many bytes, so that a file
    // of raw traffic alone still shows progress and can be cancelled.
    static constexpr size_t kProgressBytes = size_t(1) << 20;
    static constexpr size_t kRawChunkBytes = 1024;
    static constexpr size_t kFastPacketBudget = 100000;
    static constexpr size_t kFastPacketSlots = 255;

    explicit TQRDocParser(TQRDoc* doc);
    virtual ~TQRDocParser();
    TQRDocParser(const TQRDocParser&) = delete;
    TQRDocParser& operator=(const TQRDocParser&) = delete;

    // The whole run. Throws DesktopErr -485 "User cancelled load" when the
    // callback returns false; the elements added so far stay in the document.
    void parse(ProgressCallback progress);

    const TimestampTracker& tracker() const { return clock; }
    const ParseCounts& counts() const { return tally; }

private:
    using Bytes = std::span<const uint8_t>;
    // Where a CAN packet's time comes from: its own 16-bit field, a 32-bit
    // counter of the line it came in, or that line's time of day.
    enum class PacketClock : uint8_t { Own16, Counter32, TimeOfDay };

    void handleSegment(const TQRSegment& seg);
    void handleTag(const TQRSegment& seg);
    void handleStreamItem(const RawStreamItem& item);
    void handleKtfMessage(Bytes message, uint32_t deviceTime, bool checksumOk, PacketClock clock);
    std::optional<TQRElement> assembleFastPacket(Bytes message, uint32_t pgn, TQRElement& frame);
    void cipherHandOff(Bytes message);
    void addRawChunks(Bytes range, std::optional<uint8_t> forcedKind);
    // Splits raw traffic. With mayCarry, a frame cut off at the end becomes
    // the carry instead of raw chunks.
    void splitRaw(Bytes range, bool mayCarry);
    // Counts raw bytes handled inside the current segment; reports progress
    // each time kProgressBytes more have been handled.
    void noteRawBytes(uint64_t n, uint64_t endOffset);
    bool tryRejoin(const TQRSegment& seg);
    void fallBack();
    void flushDeferredTags();
    void addElement(TQRElement&& element);
    void addTimeTag(uint64_t ticks);
    void reportProgress(uint64_t done);
    bool singleFrame(uint32_t pgn);

    TQRDoc* doc;
    const uint8_t* data;
    uint64_t size;
    TimestampTracker clock;
    ParseCounts tally;
    uint8_t direction = 0;
    std::unique_ptr<FastPacketPool> pool;
    std::unique_ptr<IEncrypt> cipher;

    // Per parse.
    ProgressCallback progress;
    std::shared_ptr<TQRDocFilters> filters;
    Bytes carry;
    std::vector<TQRSegment> deferred;
    size_t segmentCount = 0;
    uint64_t bytesSinceReport = 0;
    uint64_t progressAt = 0;
    std::vector<uint8_t> scratch;
    std::vector<uint8_t> cipherScratch;
    // The last reassembled packet, kept alive until its element is stored.
    std::shared_ptr<Ktf::KtfMessage> assembled;
    // Single-frame answers per PGN, looked up once each.
    std::vector<uint64_t> pgnKnown;
    std::vector<uint64_t> pgnSingle;
};

} // namespace Velmora
