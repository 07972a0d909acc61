/*
 * Gives the TCP and serial links one locking scheme and forwards each step to the derived link's
 * hooks; also keeps the WriteLedger that turns a count of unsent bytes into a count of frames.
 * Open and end take both locks, writes only the write lock and reads only the read lock, so the
 * reader thread and the writers do not block each other. Each operation checks the atomic open
 * flag first and again under its lock, since a close may run in between.
 */
#include "playback/PlaybackTransport.h"

#include <algorithm>

namespace Velmora {

int LinkTransport::open()
{
    std::scoped_lock lock(writeMutex, readMutex);
    if (opened.load())
        return 0;
    std::string text = settingsProblem();
    // A settings problem skips openLink and becomes the error; otherwise openLink fills the text
    // when it fails, and a success clears any earlier error.
    if (!text.empty() || !openLink(text)) {
        setError(text);
        return -1;
    }
    setError("");
    opened.store(true);
    return 0;
}

void LinkTransport::close()
{
    end();
}

uint64_t LinkTransport::end()
{
    std::scoped_lock lock(writeMutex, readMutex);
    const uint64_t inDoubt = opened.load() ? endLink() : 0;
    // closeLink runs even when the flag is already down, so a link that failed through fail()
    // still gets its closeLink.
    closeLink();
    opened.store(false);
    return inDoubt;
}

uint64_t LinkTransport::framesInFlight()
{
    if (!opened.load())
        return 0;
    std::lock_guard lock(writeMutex);
    return opened.load() ? framesInFlightLink() : 0;
}

int LinkTransport::write(const uint8_t* data, size_t length)
{
    if (!opened.load()) {
        setErrorIfNone(notOpenText());
        return -1;
    }
    if (length == 0)
        return 0;
    std::lock_guard lock(writeMutex);
    if (!opened.load()) {
        setErrorIfNone(notOpenText());
        return -1;
    }
    // Before the write, so that an answer to it can never come back first.
    if (writeTap)
        writeTap(data, length);
    return writeLink(data, length);
}

void LinkTransport::setWriteTap(WriteTap tap)
{
    std::lock_guard lock(writeMutex);
    writeTap = std::move(tap);
}

size_t LinkTransport::read(uint8_t* buffer, size_t capacity)
{
    if (!opened.load() || buffer == nullptr || capacity == 0)
        return 0;
    std::lock_guard lock(readMutex);
    return opened.load() ? readLink(buffer, capacity) : 0;
}

std::string LinkTransport::lastError() const
{
    std::lock_guard lock(errorMutex);
    return error;
}

void LinkTransport::fail(const std::string& text)
{
    opened.store(false);
    setError(text);
}

void LinkTransport::setError(const std::string& text)
{
    std::lock_guard lock(errorMutex);
    error = text;
}

void LinkTransport::setErrorIfNone(const char* text)
{
    std::lock_guard lock(errorMutex);
    if (error.empty())
        error = text;
}

void WriteLedger::clear()
{
    written = 0;
    ends.clear();
    trimAt = kTrimEvery;
}

void WriteLedger::add(size_t bytes)
{
    written += bytes;
    ends.push_back(written);
}

void WriteLedger::trim(int64_t pending)
{
    if (pending >= 0) {
        // Example: writes ending at 100, 200 and 300, with 150 bytes pending, leave 150 bytes
        // passed on, so only the write ending at 100 is forgotten.
        const uint64_t passedOn = written - std::min<uint64_t>(written, static_cast<uint64_t>(pending));
        while (!ends.empty() && ends.front() <= passedOn)
            ends.pop_front();
    } else {
        ends.clear(); // nothing can be told of them
    }
    trimAt = ends.size() + kTrimEvery;
}

uint64_t WriteLedger::inLast(uint64_t bytes) const
{
    if (bytes == 0)
        return 0;
    // Example: with ends 200 and 300 out of 300 written, asking for 150 bytes gives from = 150;
    // both ends lie after it, so the answer is 2.
    const uint64_t from = bytes >= written ? 0 : written - bytes;
    // Ends ascend: the writes ending after `from` are the last ones.
    const auto first = std::upper_bound(ends.begin(), ends.end(), from);
    return static_cast<uint64_t>(ends.end() - first);
}

std::string framesInDoubtText(uint64_t frames)
{
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " may not have reached the gateway.";
}

} // namespace Velmora
