#pragma once
// Listening to a gateway link for the source addresses of live devices.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "protocol/ktf/CanFrame.h"
#include "playback/PlaybackTransport.h"
#include "protocol/ktf/KtfFrame.h"

namespace Velmora {

using AddressSet = std::unordered_set<uint8_t>;

// An ISO Request (PGN 59904) to the global address for the ISO Address Claim
// (PGN 60928), padded with 0xFF: devices answer with their claims.
CanFrame makeIsoAddressClaimRequest(uint8_t source, int priority);

// Reads the gateway link on a thread of its own, counts the bytes, keeps a
// preview of the last read and records every source address seen in the
// traffic: KTF 0x95 CAN packets in binary mode, ASCII CAN lines in ASCII mode.
class BusListener {
public:
    static constexpr int Binary = 0;
    static constexpr int Ascii = 1;
    static constexpr size_t kReadSize = 512;
    static constexpr size_t kPreviewBytes = 200;
    static constexpr size_t kMaxFrameBytes = 64;
    static constexpr size_t kMaxLineLength = 128;
    // The program's own frames waiting to come back; older ones are forgotten.
    static constexpr size_t kOwnFramesKept = 8192;

    // The transport must outlive the listener (or its stop). While the
    // listener runs nothing else reads from the transport.
    BusListener(IPlaybackTransport* transport, int mode);
    ~BusListener();
    BusListener(const BusListener&) = delete;
    BusListener& operator=(const BusListener&) = delete;

    // Starts the reader thread unless it runs; the seen set and counts stay.
    // While it runs, the transport shows it what this program writes.
    void start();
    // Stops and joins the reader thread.
    void stop();
    bool running() const { return running_.load(); }

    AddressSet seenAddresses() const;
    std::string preview() const;
    uint64_t bytesReceived() const { return bytesReceived_.load(); }
    // Records an address; 255 (no address) never is.
    void noteSourceAddress(uint8_t address);

    // The parsers the thread feeds; the parse state carries over from one
    // call to the next. Public so that traffic can be fed without a thread.
    void parseKtfFrames(const uint8_t* bytes, size_t n);
    void parseAsciiLines(const uint8_t* bytes, size_t n);
    // Bytes this program wrote to the link, in the listener's format: a frame
    // that comes back equal to one of them (identifier and data) is its own,
    // echoed or reported by the gateway, and gives no live address.
    void noteWritten(const uint8_t* bytes, size_t n);

private:
    void run();
    void updatePreview(const uint8_t* bytes, size_t n);
    // A frame read from the link: its source, unless it is one of ours back.
    void noteReceived(const std::string& key, uint8_t source);
    void addOwn(const std::string& key);

    struct OwnCount {
        size_t kept = 0;    // in ownOrder
        size_t pending = 0; // not yet back: the newest `pending` of those kept
    };

    IPlaybackTransport* transport;
    const int mode;
    // Serialises start and stop.
    std::mutex controlMutex;
    std::thread reader;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running_{false};

    mutable std::mutex seenMutex;
    AddressSet seen;
    std::atomic<uint64_t> bytesReceived_{0};
    mutable std::mutex previewMutex;
    std::string previewText;

    KtfFrameReader frames;
    std::string line;

    std::mutex ownMutex; // the writers' thread notes, the reader thread takes
    std::unordered_map<std::string, OwnCount> own;
    std::deque<std::string> ownOrder;
    KtfFrameReader writtenFrames;
    std::string writtenLine;
    bool tapped = false; // under controlMutex
};

} // namespace Velmora
