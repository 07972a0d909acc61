/*
 * Runs each playback on a worker thread that walks the document's rows, paces them by the gaps
 * between their logged times divided by the speed, and turns each allowed row into CAN frames
 * handed to the sink. Other threads only set atomics under stateMutex and notify `wake`, which the
 * thread's waits watch. A replacement source-address map reaches the thread through a version
 * counter and a copy. After the last pass, the thread waits while the sink reports frames in
 * flight, then sets the state to Idle; stop joins it.
 */
#include "playback/TqrPlayback.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "document/TimeSources.h"

namespace Velmora {

namespace {

// Longest single wait a row can ask for; keeps the deadline arithmetic far
// from overflow whatever the speed.
constexpr double kMaxGapMs = double(uint64_t(1) << 40);

// The step is compared with the room left before it is added, so a far-off deadline saturates at
// time_point::max instead of wrapping.
TqrPlayback::Clock::time_point later(TqrPlayback::Clock::time_point t, uint64_t ms)
{
    using namespace std::chrono;
    const auto room = TqrPlayback::Clock::time_point::max() - t;
    const auto step = duration_cast<TqrPlayback::Clock::duration>(milliseconds(ms));
    return step >= room ? TqrPlayback::Clock::time_point::max() : t + step;
}

} // namespace

// Example: reference 1000, time 1500, speed 2.0 gives 500 / 2.0 = 250 ms.
uint64_t pacedGapMs(uint64_t referenceMs, uint64_t timeMs, double speed)
{
    // Written as !(speed > 0) so that a NaN speed also yields no wait.
    if (timeMs <= referenceMs || !(speed > 0))
        return 0;
    const double ms = double(timeMs - referenceMs) / speed;
    return ms >= kMaxGapMs ? uint64_t(kMaxGapMs) : static_cast<uint64_t>(ms);
}

TqrPlayback::TqrPlayback(const TQRDoc* document, std::unique_ptr<IPlaybackSink> sink, LoggerPtr logger)
    : document(document), sink(std::move(sink)), logger(std::move(logger))
{
    // Bound once here, so every frame that emitFramesFromElement produces for a row goes through
    // onFrame.
    frameCallback = [this](const CanFrame& frame) { onFrame(frame); };
}

TqrPlayback::~TqrPlayback()
{
    stop();
}

int TqrPlayback::start(const PlaybackOptions& opts)
{
    std::lock_guard control(controlMutex);
    const PlaybackState now = state();
    if (now == PlaybackState::Playing || now == PlaybackState::Paused)
        return 0;
    // The speed is checked before the sink and document, so a run that lacks both but has a bad
    // speed returns -1.
    if (!(opts.speed > 0) || !std::isfinite(opts.speed)) {
        std::lock_guard lock(stateMutex);
        lastError_ = "The playback speed must be a number above 0.";
        return -1;
    }
    if (!sink || !document) {
        std::lock_guard lock(stateMutex);
        lastError_ = sink ? "There is no document to play back." : "There is no output to play back to.";
        return -1998;
    }
    // A run that ended by itself leaves its thread to be joined.
    if (worker.joinable())
        worker.join();

    // Options and view flags are copied before the thread exists; the thread then reads them
    // without a lock.
    options = opts;
    viewFlags = document->filters()->viewFlags();
    {
        std::lock_guard lock(liveMapMutex);
        // Bumping the version here guarantees it is at least 1, while playRows resets
        // rowMapVersion to 0, so the first row sent always copies this map.
        liveMap = opts.sourceAddressMap;
        liveMapVersion.fetch_add(1);
    }
    progress_.store(0.0);
    elapsed_.store(0);
    framesSent_.store(0);
    {
        std::lock_guard lock(stateMutex);
        stop_.store(false);
        paused_.store(false);
        lastError_.clear();
        state_.store(static_cast<int32_t>(PlaybackState::Playing));
    }
    try {
        // If the thread cannot be created, the state goes back to Idle, which was set to Playing
        // just above.
        worker = std::thread(&TqrPlayback::threadLoop, this);
    } catch (const std::system_error& e) {
        std::lock_guard lock(stateMutex);
        lastError_ = std::string("Cannot start the playback thread: ") + e.what();
        state_.store(static_cast<int32_t>(PlaybackState::Idle));
        return -1;
    }
    return 0;
}

void TqrPlayback::pause()
{
    {
        std::lock_guard lock(stateMutex);
        // The check and the change share stateMutex with onFrame and finish, so a pause cannot
        // overwrite an Idle set by the ending thread.
        if (state() != PlaybackState::Playing)
            return;
        paused_.store(true);
        state_.store(static_cast<int32_t>(PlaybackState::Paused));
    }
    // Wakes waitUntil early so that the thread enters holdWhilePaused instead of sleeping out its
    // slice.
    wake.notify_all();
}

void TqrPlayback::resume()
{
    {
        std::lock_guard lock(stateMutex);
        if (state() != PlaybackState::Paused)
            return;
        paused_.store(false);
        state_.store(static_cast<int32_t>(PlaybackState::Playing));
    }
    wake.notify_all();
}

void TqrPlayback::stop()
{
    std::lock_guard control(controlMutex);
    {
        std::lock_guard lock(stateMutex);
        stop_.store(true);
        paused_.store(false);
    }
    wake.notify_all();
    // The state is set to Idle after the join even when the thread's finish already did so. The
    // destructor relies on this path too.
    if (worker.joinable())
        worker.join();
    std::lock_guard lock(stateMutex);
    state_.store(static_cast<int32_t>(PlaybackState::Idle));
}

void TqrPlayback::setLiveAddressMap(AddressMap map)
{
    std::lock_guard lock(liveMapMutex);
    liveMap = std::move(map);
    liveMapVersion.fetch_add(1);
}

std::string TqrPlayback::lastError() const
{
    std::lock_guard lock(stateMutex);
    return lastError_;
}

bool TqrPlayback::directionAllowed(uint8_t direction) const
{
    switch (direction) {
    case 0:
        return options.includeUntagged;
    case 1:
        return options.includeRx;
    case 2:
        return options.includeTx;
    default:
        // Directions above 2 are never filtered out.
        return true;
    }
}

void TqrPlayback::finish(const char* error)
{
    std::lock_guard lock(stateMutex);
    // A null error leaves any earlier lastError_ in place.
    if (error)
        lastError_ = error;
    state_.store(static_cast<int32_t>(PlaybackState::Idle));
}

void TqrPlayback::threadLoop()
{
    try {
        playRows();
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(stateMutex);
            lastError_ = std::string("Playback stopped: ") + e.what();
        }
        finish(nullptr);
    } catch (...) {
        finish("Playback stopped by an unknown error.");
    }
}

void TqrPlayback::playRows()
{
    // Kept across passes and rows, so a looping run goes on numbering fast packets.
    uint8_t sequence = 0; // fast-packet sequence, kept across passes
    const Clock::time_point started = Clock::now();
    Clock::time_point deadline = started;
    rowMapVersion = 0;
    rowMap.clear();

    while (!stop_.load()) {
        // An empty document ends with kNoRows only when no earlier pass sent a frame.
        if (document->rowCount() == 0) {
            finish(framesSent_.load() == 0 ? kNoRows : nullptr);
            return;
        }
        bool first = true;
        uint64_t reference = 0;
        const uint64_t framesBefore = framesSent_.load();
        // What the rows' iterators add to their element times.
        const uint64_t timeBase = document->selectedTimeBase().value();
        for (uint64_t position = 0; !stop_.load(); ++position) {
            // The count is read again for each row, so rows added or removed during a pass move
            // the end and the progress.
            const uint32_t count = document->rowCount();
            if (position >= count)
                break;
            const TQRDoc::iterator it = document->iteratorAt(position);
            if (!it.valid())
                continue;
            const TQRElement element = it.element();
            if (!directionAllowed(element.direction()))
                continue;
            // Whole milliseconds of the selected time source, kept in 64 bits
            // so that clock times far from the epoch keep their gaps.
            const uint64_t t = (element.timestamp().value() + timeBase) / kTicksPerMs;
            // The first row goes at once. A later time waits for the paced gap. An equal or
            // earlier time goes at once but still honours a pause. Example: times 1000, 1000, 900
            // all go without waiting, and the reference then becomes 900.
            bool go;
            if (first) {
                deadline = Clock::now();
                first = false;
                go = holdWhilePaused(deadline);
            } else if (t > reference) {
                // The gap is added to the previous deadline, not to now, so time spent sending
                // does not build up as drift.
                deadline = later(deadline, pacedGapMs(reference, t, options.speed));
                go = waitUntil(deadline);
            } else {
                go = holdWhilePaused(deadline);
            }
            if (!go)
                break;

            sendRow(element, sequence);
            progress_.store(double(position + 1) * 100.0 / double(count));
            elapsed_.store(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
            reference = t;
        }
        // A pass that sent nothing would spin when looping, and a run that
        // sends nothing must not look like one that played.
        if (first && !stop_.load()) {
            finish(kNoRowsPass);
            return;
        }
        // Rows passed the direction filter but none produced a frame.
        if (framesSent_.load() == framesBefore && !stop_.load()) {
            finish(kNoFrames);
            return;
        }
        if (stop_.load() || !options.loop)
            break;
    }
    if (const uint64_t left = stop_.load() ? 0 : awaitDelivery(); left > 0) {
        std::lock_guard lock(stateMutex);
        // An earlier failure keeps its place in front.
        if (!lastError_.empty())
            lastError_ += ' ';
        lastError_ += framesInDoubtText(left);
    }
    finish(nullptr);
}

uint64_t TqrPlayback::awaitDelivery()
{
    // A negative wait is treated as 0, which gives up after the first slice without progress.
    const auto patience = std::chrono::milliseconds(std::max(options.deliveryWaitMs, 0));
    uint64_t left = sink->framesInFlight();
    Clock::time_point lastTaken = Clock::now();
    while (left > 0 && !stop_.load()) {
        awaiting_.store(left);
        {
            std::unique_lock lock(stateMutex);
            wake.wait_for(lock, kWaitSlice, [this] { return stop_.load(); });
        }
        const uint64_t now = sink->framesInFlight();
        if (now < left)
            lastTaken = Clock::now();
        // Any drop in the count restarts the patience. Example: with 5000 ms, a count stuck at 3
        // for 5 s gives up and reports 3.
        const bool stalled = now >= left && Clock::now() - lastTaken >= patience;
        left = now;
        if (stalled)
            break;
    }
    awaiting_.store(0);
    return stop_.load() ? 0 : left;
}

void TqrPlayback::sendRow(const TQRElement& element, uint8_t& sequence)
{
    if (!emitsFramesInView(element, viewFlags))
        return;
    // The version is compared without the lock; only a changed version pays for taking the lock
    // and copying the map.
    if (const uint64_t version = liveMapVersion.load(); version != rowMapVersion) {
        std::lock_guard lock(liveMapMutex);
        rowMap = liveMap;
        rowMapVersion = liveMapVersion.load();
    }
    // Empty maps are passed as null so no mapping is applied.
    emitFramesFromElement(element, sequence, nullptr, rowMap.empty() ? nullptr : &rowMap,
                          options.systemInstanceMap.empty() ? nullptr : &options.systemInstanceMap, logger,
                          frameCallback);
}

void TqrPlayback::onFrame(const CanFrame& frame)
{
    // A failed send pauses the run and records kSendFailed, but the frame is still counted in
    // framesSent_.
    if (sink->send(frame) != 0) {
        {
            std::lock_guard lock(stateMutex);
            lastError_ = kSendFailed;
            paused_.store(true);
            state_.store(static_cast<int32_t>(PlaybackState::Paused));
        }
        wake.notify_all();
    }
    framesSent_.fetch_add(1);
}

bool TqrPlayback::holdWhilePaused(Clock::time_point& deadline)
{
    if (stop_.load())
        return false;
    if (!paused_.load())
        return true;
    std::unique_lock lock(stateMutex);
    wake.wait(lock, [this] { return !paused_.load() || stop_.load(); });
    if (stop_.load())
        return false;
    // The row that was held goes at once; later ones keep their gaps from here.
    deadline = Clock::now();
    return true;
}

bool TqrPlayback::waitUntil(Clock::time_point& deadline)
{
    for (;;) {
        if (!holdWhilePaused(deadline))
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return true;
        // Sleeps at most kWaitSlice per turn. Example: a deadline 50 ms away is waited out as 20,
        // 20 and 10 ms.
        const Clock::time_point slice = deadline - now > kWaitSlice ? now + kWaitSlice : deadline;
        std::unique_lock lock(stateMutex);
        // The wait also ends on pause, so the next turn holds in holdWhilePaused.
        wake.wait_until(lock, slice, [this] { return stop_.load() || paused_.load(); });
        if (stop_.load())
            return false;
    }
}

} // namespace Velmora
