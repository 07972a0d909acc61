#include "playback/PlaybackTransport.h"

namespace Velmora {

int LinkTransport::open()
{
    std::scoped_lock lock(writeMutex, readMutex);
    if (opened.load())
        return 0;
    std::string text = settingsProblem();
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

std::string framesInDoubtText(uint64_t frames)
{
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " may not have reached the gateway.";
}

} // namespace Velmora
