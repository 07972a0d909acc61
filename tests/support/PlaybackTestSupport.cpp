/*
 * Test doubles and helpers for playback. RecordingSink and MemoryTransport capture what the engine
 * hands out, HeldSerialLink reports a held-back line queue, and canDocument builds documents from
 * CanRow lists. recordingEngine pairs a TqrPlayback with a RecordingSink whose Record the test
 * keeps. playToEnd and readAllSent wait through eventually, which polls a condition until a
 * time-out.
 */
#include "tests/support/PlaybackTestSupport.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace PlaybackTest {

using namespace Velmora;

int RecordingSink::send(const CanFrame& frame)
{
    size_t index;
    {
        // The index is taken under the lock, so indices follow arrival order. The hook runs after
        // the lock is released, so it may read the record without deadlocking.
        std::lock_guard lock(record->mutex);
        index = record->sent.size();
        record->sent.push_back({Clock::now(), frame});
    }
    return hook ? hook(index) : 0;
}

int MemoryTransport::write(const uint8_t* data, size_t length)
{
    // A closed transport refuses writes with -1. Each write is kept as its own chunk, which
    // writes() returns and written() joins.
    if (!opened)
        return -1;
    std::lock_guard lock(mutex);
    writes_.emplace_back(data, data + length);
    return 0;
}

size_t MemoryTransport::read(uint8_t* buffer, size_t capacity)
{
    std::lock_guard lock(mutex);
    if (!opened || reads.empty() || capacity == 0)
        return 0;
    // A read never spans chunks: with a 10-byte chunk and capacity 4, it returns 4 and leaves 6 at
    // the front.
    Bytes& chunk = reads.front();
    const size_t n = std::min(capacity, chunk.size());
    std::memcpy(buffer, chunk.data(), n);
    chunk.erase(chunk.begin(), chunk.begin() + n);
    if (chunk.empty())
        reads.pop_front();
    return n;
}

void MemoryTransport::queueRead(const Bytes& chunk)
{
    std::lock_guard lock(mutex);
    reads.push_back(chunk);
}

Bytes MemoryTransport::written() const
{
    std::lock_guard lock(mutex);
    Bytes all;
    for (const Bytes& w : writes_)
        all.insert(all.end(), w.begin(), w.end());
    return all;
}

std::vector<Bytes> MemoryTransport::writes() const
{
    std::lock_guard lock(mutex);
    return writes_;
}

HeldSerialLink::~HeldSerialLink()
{
    // Closed while the line is still this class's, and let go first, so
    // that the close does not wait on it.
    release();
    close();
}

void HeldSerialLink::hold(int64_t bytes, double bytesPerSecond)
{
    std::lock_guard lock(mutex);
    held = bytes;
    rate = bytesPerSecond;
    // Restarts the drain from now, so earlier elapsed time no longer counts.
    since = Clock::now();
}

int64_t HeldSerialLink::bytesQueued()
{
    std::lock_guard lock(mutex);
    const double sent = rate * std::chrono::duration<double>(Clock::now() - since).count();
    // Held bytes minus what the rate has sent since hold(), floored at 0. hold(1000, 500) reads
    // 750 after half a second; with rate 0 it stays at 1000.
    return std::max<int64_t>(held - static_cast<int64_t>(sent), 0);
}

std::unique_ptr<TQRDoc> canDocument(const std::vector<CanRow>& rows)
{
    auto doc = std::make_unique<TQRDoc>();
    for (const CanRow& row : rows) {
        // canRecord's flag is set only for direction 2. The source is the identifier's low byte
        // and the PGN is bits 8-25: 0x09F80123 gives source 0x23, PGN 0x1F801.
        const Bytes record = canRecord(row.id, row.data, row.direction == 2);
        TQRElement e(row.timeMs, ElementVariant(MV_CANPACKET95), false, record.data(), record.size());
        e.setSource(static_cast<uint8_t>(row.id));
        e.setPgn((row.id >> 8) & 0x3FFFF);
        e.setDirection(row.direction);
        doc->addElement(std::move(e));
    }
    // Refiltered once, after all elements are added, so every row is in view.
    doc->refilter();
    return doc;
}

std::vector<CanRow> evenRows(size_t n, uint32_t gapMs)
{
    std::vector<CanRow> rows(n);
    for (size_t i = 0; i < n; ++i) {
        rows[i].timeMs = static_cast<uint32_t>(i * gapMs);
        rows[i].data[0] = static_cast<uint8_t>(i);
    }
    return rows;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The condition is checked before each deadline test, so one that is true at the first call
    // succeeds even with a zero time-out. Otherwise it polls every 1 ms.
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

RecordingEngine recordingEngine(const TQRDoc* doc, RecordingSink::Hook hook, LoggerPtr logger)
{
    auto sink = std::make_unique<RecordingSink>(std::move(hook));
    RecordingEngine r;
    // The record is shared before the sink moves into the engine, so the test still reaches it
    // once the engine owns the sink.
    r.record = sink->record;
    r.engine = std::make_unique<TqrPlayback>(doc, std::move(sink), std::move(logger));
    return r;
}

bool playToEnd(RecordingEngine& r, const PlaybackOptions& options)
{
    // When start does not return 0, there is no wait.
    return r.engine->start(options) == 0 && eventually([&] { return r.engine->state() == PlaybackState::Idle; });
}

bool readAllSent(FakeGateway& gateway, IPlaybackTransport& transport)
{
    // The gateway sends what it was told to after its answers to what it
    // has already read.
    const Bytes marker = frameBytes({0x7E, 0x5A, 0xA5, 0x7E});
    gateway.inject(marker);
    Bytes got;
    return eventually([&] {
        // Reads accumulate in got because the marker may arrive split across several reads.
        uint8_t buffer[256];
        const size_t n = transport.read(buffer, sizeof buffer);
        got.insert(got.end(), buffer, buffer + n);
        return std::search(got.begin(), got.end(), marker.begin(), marker.end()) != got.end();
    });
}

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

GatewayBehaviour talkingSlowReader()
{
    GatewayBehaviour b;
    b.chatter = frameBytes(canRecord(0x09F80140, {1, 2, 3, 4, 5, 6, 7, 8}, false));
    b.readLimit = 512;
    return b;
}

} // namespace PlaybackTest
