#pragma once
// The playback engine: sends a document's rows to a gateway at their logged pace.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "document/TQRDoc.h"
#include "document/ElementFrames.h"
#include "playback/PlaybackSinks.h"

namespace Velmora {

// A logged source address to the value sent for it.
using AddressMap = ByteMap;

enum class PlaybackState : int32_t { Idle = 0, Playing = 1, Paused = 2 };

struct PlaybackOptions {
    double speed = 1.0;          // 2.0 plays twice as fast
    bool loop = false;           // start again after the last row
    bool includeRx = true;       // rows received (direction 1)
    bool includeTx = false;      // rows transmitted (direction 2)
    bool includeUntagged = true; // rows without a direction (0); direction 3 always goes
    AddressMap sourceAddressMap;
    AddressMap systemInstanceMap; // keyed by the logged source address
    // After the last row, how long the run waits for the gateway to take
    // more of the frames still on their way to it before it gives up on
    // them (see TqrPlayback::framesAwaitingDelivery).
    int deliveryWaitMs = 5000;
};

// The wait before a row logged at timeMs when the row before it was logged
// at referenceMs: the gap divided by the speed, in whole milliseconds
// (truncated); 0 when the row is not later.
uint64_t pacedGapMs(uint64_t referenceMs, uint64_t timeMs, double speed);

// Replays the rows in view of a document as CAN frames through a sink, on a
// thread of its own, reproducing the gaps between the rows' times at the
// chosen speed. An engine plays one run at a time; every operation may be
// called from any thread except the engine's own.
class TqrPlayback {
public:
    using Clock = std::chrono::steady_clock;
    // Longest sleep between looks at stop and pause.
    static constexpr std::chrono::milliseconds kWaitSlice{20};

    // The document must outlive the engine; the sink is the engine's.
    TqrPlayback(const TQRDoc* document, std::unique_ptr<IPlaybackSink> sink, LoggerPtr logger);
    ~TqrPlayback();
    TqrPlayback(const TqrPlayback&) = delete;
    TqrPlayback& operator=(const TqrPlayback&) = delete;

    // Starts a run: 0 (also when one is already running, which is left as it
    // is), -1 for a speed not above 0, -1998 without a sink or a document.
    int start(const PlaybackOptions& options);
    // Holds every frame back from the next row on.
    void pause();
    // Goes on with the next row at once; later rows keep their gaps from there.
    void resume();
    // Ends the run and waits for the thread; returns within about one wait slice.
    void stop();
    // Replaces the source-address map from the next row on.
    void setLiveAddressMap(AddressMap map);

    PlaybackState state() const { return static_cast<PlaybackState>(state_.load()); }
    // Percent of the current pass, after the last row sent.
    double progress() const { return progress_.load(); }
    // Milliseconds since the run began, after the last row sent.
    int64_t elapsed() const { return elapsed_.load(); }
    // Frames handed to the sink, failed ones included.
    uint64_t framesSent() const { return framesSent_.load(); }
    // A run has played when its frames have reached the gateway, not when
    // the last one was handed to the system: after its last row it waits
    // while the sink reports frames on their way, as long as the gateway
    // goes on taking them (deliveryWaitMs at most without progress). This
    // is their number meanwhile, and 0 otherwise. A run that gives up on
    // them ends with framesInDoubtText as its last error.
    uint64_t framesAwaitingDelivery() const { return awaiting_.load(); }
    std::string lastError() const;

    // The texts of lastError.
    static constexpr const char* kSendFailed = "Transport send failed; playback paused.";
    static constexpr const char* kNoRows = "There are no rows in view to play back.";
    static constexpr const char* kNoRowsPass = "None of the rows in view has a direction the options include.";
    static constexpr const char* kNoFrames = "None of the rows in view carries a CAN frame to send.";

private:
    void threadLoop();
    void playRows();
    bool directionAllowed(uint8_t direction) const;
    // Waits for the deadline: false when a stop came first. A pause holds
    // the wait; on resume the deadline becomes the present.
    bool waitUntil(Clock::time_point& deadline);
    // Holds while paused: false when a stop came.
    bool holdWhilePaused(Clock::time_point& deadline);
    void sendRow(const TQRElement& element, uint8_t& sequence);
    void onFrame(const CanFrame& frame);
    // Waits for the frames on their way: those given up on, 0 after a stop.
    uint64_t awaitDelivery();
    void finish(const char* error);

    const TQRDoc* document;
    std::unique_ptr<IPlaybackSink> sink;
    LoggerPtr logger;
    PlaybackOptions options;
    ViewFilterFlags viewFlags; // of the rows in view when the run began

    std::mutex liveMapMutex;
    AddressMap liveMap;
    std::atomic<uint64_t> liveMapVersion{0};
    // The thread's copy of the live map and the version it copied.
    AddressMap rowMap;
    uint64_t rowMapVersion = 0;
    FrameCallback frameCallback;

    // Serialises start and stop, which start and join the thread; taken
    // before stateMutex, never while the thread is waited for elsewhere.
    std::mutex controlMutex;
    std::thread worker;

    // Guards lastError_ and every change of stop_ and paused_ the thread may
    // wait for; never held together with liveMapMutex.
    mutable std::mutex stateMutex;
    std::condition_variable wake;
    std::atomic<int32_t> state_{static_cast<int32_t>(PlaybackState::Idle)};
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<double> progress_{0.0};
    std::atomic<int64_t> elapsed_{0};
    std::atomic<uint64_t> framesSent_{0};
    std::atomic<uint64_t> awaiting_{0};
    std::string lastError_;
};

} // namespace Velmora
