#pragma once
// The byte link to a gateway, and the locked base of the TCP and serial links.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace Velmora {

// The byte link to a gateway. Transports only move bytes; they know nothing
// of frames. Nothing throws: failures are results, with a text in lastError.
class IPlaybackTransport {
public:
    virtual ~IPlaybackTransport() = default;
    // 0 when open (also when it already was), -1 on failure.
    virtual int open() = 0;
    // Ends the link as end() does, without the count.
    virtual void close() = 0;
    // Ends the link as its peer expects and closes it: a TCP link stops
    // sending, shuts down its sending side, reads and drops what the peer
    // still sends until the peer closes or a bounded wait passes, then
    // closes, so that what it queued is delivered rather than reset away; a
    // serial link waits, bounded, for the line to send what is queued for it.
    // Returns how many of the frames written (one write each) may not have
    // reached the peer: 0 when all did, or when the link cannot tell.
    virtual uint64_t end()
    {
        close();
        return 0;
    }
    virtual bool isOpen() const = 0;
    // 0 when all bytes were written (and for no data), -1 otherwise.
    virtual int write(const uint8_t* data, size_t length) = 0;
    // The bytes read, 0 when nothing is waiting or on failure; never waits.
    virtual size_t read(uint8_t* buffer, size_t capacity) = 0;
    // Why the last failure happened; empty until something fails.
    virtual std::string lastError() const = 0;
    // Frames written (one write each) that the peer has not yet taken: they
    // are still on their way, and would be lost if the link were reset now.
    // 0 for a link that cannot tell, or is not open.
    virtual uint64_t framesInFlight() { return 0; }

    // Shown the bytes of every write just before they go out, on the writer's
    // thread, so that a reader of the link can tell this program's own frames
    // when a gateway sends them back. An empty function removes it. A link
    // that keeps none shows nothing.
    using WriteTap = std::function<void(const uint8_t* data, size_t length)>;
    virtual void setWriteTap(WriteTap tap) { (void)tap; }
};

// What the TCP and serial links share: an open flag that any thread sees at
// once, one lock for writers (the engine's sink, the mode commands) and one
// for the reader (the bus listener), both taken to open or close, and the
// error text. A link that failed keeps its reason: the refusals that follow
// from it do not replace it.
class LinkTransport : public IPlaybackTransport {
public:
    int open() final;
    void close() final;
    uint64_t end() final;
    bool isOpen() const final { return opened.load(); }
    int write(const uint8_t* data, size_t length) final;
    size_t read(uint8_t* buffer, size_t capacity) final;
    std::string lastError() const final;
    uint64_t framesInFlight() final;
    void setWriteTap(WriteTap tap) final;

protected:
    // Derived destructors call close(), while their link is still theirs.
    // Each operation below runs under the locks named.
    // Both locks: why the link's settings cannot be opened (a missing name,
    // a number out of range), or empty; asked before openLink.
    virtual std::string settingsProblem() const = 0;
    // Both locks, settings checked: connects; false with the reason.
    virtual bool openLink(std::string& error) = 0;
    // Both locks, link open: ends it as its peer expects before closeLink;
    // the frames that may not have reached the peer.
    virtual uint64_t endLink() { return 0; }
    // Both locks.
    virtual void closeLink() = 0;
    // The write lock, link open, some data: 0 or -1 (after fail or setError).
    virtual int writeLink(const uint8_t* data, size_t length) = 0;
    // The read lock, link open, room given: the bytes read (0 after fail).
    virtual size_t readLink(uint8_t* buffer, size_t capacity) = 0;
    // The text of a write to a link that is not open.
    virtual const char* notOpenText() const = 0;
    // The write lock, link open: as framesInFlight.
    virtual uint64_t framesInFlightLink() { return 0; }

    // The link has ended: later writes fail at once.
    void fail(const std::string& text);
    void setError(const std::string& text);

private:
    void setErrorIfNone(const char* text);

    std::atomic<bool> opened{false};
    // Taken in this order; read takes only its own.
    std::mutex writeMutex;
    std::mutex readMutex;
    WriteTap writeTap; // under writeMutex
    mutable std::mutex errorMutex;
    std::string error;
};

// Where each write on a link (one frame each) ended in the stream of bytes
// written, back to the oldest one the link may still hold, so that a count of
// bytes not yet passed on can be told as frames. Not locked: the link keeps
// it under its write lock.
class WriteLedger {
public:
    // A new connection: nothing written yet.
    void clear();
    // A whole write of `bytes` went to the link.
    void add(size_t bytes);
    // Whether enough writes were noted since the last trim to look again at
    // which of them the link has passed on.
    bool trimDue() const { return ends.size() >= trimAt; }
    // Forgets the writes all of whose bytes lie before the last `pending`
    // ones written: those have been passed on. A pending count below 0
    // (the system cannot tell) forgets every write.
    void trim(int64_t pending);
    // The writes whose last byte lies among the last `bytes` written.
    uint64_t inLast(uint64_t bytes) const;

private:
    uint64_t written = 0;
    std::deque<uint64_t> ends; // ascending
    size_t trimAt = kTrimEvery;
    static constexpr size_t kTrimEvery = 4096;
};

// "N frames may not have reached the gateway." (one frame in the singular).
std::string framesInDoubtText(uint64_t frames);

} // namespace Velmora
