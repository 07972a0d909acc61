#pragma once
// Sinks, transports and documents for the playback tests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "playback/PlaybackSinks.h"
#include "playback/PlaybackTransport.h"
#include "playback/SerialPlaybackTransport.h"
#include "playback/TqrPlayback.h"
#include "tests/support/FakeGateway.h"

namespace PlaybackTest {

using Clock = std::chrono::steady_clock;

// Every frame handed to it, with the time it came. A hook may answer for a
// frame (by its index from 0) or act on the engine from the engine's thread.
class RecordingSink : public Velmora::IPlaybackSink {
public:
    struct Sent {
        Clock::time_point at;
        Velmora::CanFrame frame;
    };
    using Hook = std::function<int(size_t index)>;

    explicit RecordingSink(Hook hook = nullptr) : hook(std::move(hook)) {}
    int send(const Velmora::CanFrame& frame) override;

    // Shared with the test, which keeps it after the engine took the sink.
    struct Record {
        mutable std::mutex mutex;
        std::vector<Sent> sent;
        std::vector<Sent> copy() const
        {
            std::lock_guard lock(mutex);
            return sent;
        }
        size_t count() const
        {
            std::lock_guard lock(mutex);
            return sent.size();
        }
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();

private:
    Hook hook;
};

// A transport in memory: writes are kept, reads hand out scripted chunks.
class MemoryTransport : public Velmora::IPlaybackTransport {
public:
    int open() override
    {
        opened = true;
        return 0;
    }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
    int write(const uint8_t* data, size_t length) override;
    size_t read(uint8_t* buffer, size_t capacity) override;
    std::string lastError() const override { return opened ? "" : "closed"; }

    void queueRead(const Bytes& chunk);
    Bytes written() const;
    std::vector<Bytes> writes() const;

    std::atomic<bool> opened{true};

private:
    mutable std::mutex mutex;
    std::vector<Bytes> writes_;
    std::deque<Bytes> reads;
};

// A serial link whose line holds back bytes as a UART's output queue does,
// where a pseudo-terminal holds none: every byte written reaches the other
// side at once. From hold() on, the line holds the last `bytes` written and
// sends them at bytesPerSecond (0: a line that does not move). What the
// link writes still goes through the pseudo-terminal.
class HeldSerialLink : public Velmora::SerialPlaybackTransport {
public:
    using SerialPlaybackTransport::SerialPlaybackTransport;
    ~HeldSerialLink() override;
    HeldSerialLink(const HeldSerialLink&) = delete;
    HeldSerialLink& operator=(const HeldSerialLink&) = delete;

    void hold(int64_t bytes, double bytesPerSecond = 0);
    // The line holds nothing from now on.
    void release() { hold(0); }

protected:
    int64_t bytesQueued() override;

private:
    std::mutex mutex;
    int64_t held = 0;
    double rate = 0;
    Clock::time_point since;
};

// One logged CAN packet of a test document.
struct CanRow {
    uint32_t timeMs = 0;
    uint32_t id = 0x09F80123; // priority 2, PGN 129025, source 0x23
    Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t direction = 1;
};

// A document of KTF 0x95 elements with the rows' times and directions, all in view.
std::unique_ptr<Velmora::TQRDoc> canDocument(const std::vector<CanRow>& rows);
// n rows of the default packet, gapMs apart, the data's first byte the row number.
std::vector<CanRow> evenRows(size_t n, uint32_t gapMs);

// Waits for the condition, polling; false after the time-out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kLongWait);

// The engine's sink that a test keeps an eye on.
struct RecordingEngine {
    std::unique_ptr<Velmora::TqrPlayback> engine;
    std::shared_ptr<RecordingSink::Record> record;
};
RecordingEngine recordingEngine(const Velmora::TQRDoc* doc, RecordingSink::Hook hook = nullptr,
                                Velmora::LoggerPtr logger = nullptr);

// Starts the engine and waits for its run to end: false when it did not
// start or did not end within a few seconds.
bool playToEnd(RecordingEngine& r, const Velmora::PlaybackOptions& options);

// Reads the link until everything the gateway has sent so far has been read
// (the gateway sends a marker after it), as the program's bus listener does
// long before a link is given up: false when the marker did not come.
bool readAllSent(FakeGateway& gateway, Velmora::IPlaybackTransport& transport);

// kLongWait in whole milliseconds, for the program's own time-outs.
constexpr int kLongWaitMs = static_cast<int>(kLongWait.count());

// A gateway on a busy bus: it streams the traffic of a device at 0x40 all
// the while, and takes what it is sent slowly.
GatewayBehaviour talkingSlowReader();

// Long enough for a run's end on a loaded machine; a run ends as soon as the
// gateway has taken its frames.
constexpr std::chrono::seconds kRunWait{120};

// Milliseconds between two moments, as a double.
double msBetween(Clock::time_point a, Clock::time_point b);

} // namespace PlaybackTest
