#pragma once
#include <cstddef>
#include <cstdint>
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
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // 0 when all bytes were written (and for no data), -1 otherwise.
    virtual int write(const uint8_t* data, size_t length) = 0;
    // The bytes read, 0 when nothing is waiting or on failure; never waits.
    virtual size_t read(uint8_t* buffer, size_t capacity) = 0;
    // Why the last failure happened; empty until something fails.
    virtual std::string lastError() const = 0;
};

// The error text that any thread of a transport may set and read.
class TransportErrorText {
public:
    void set(std::string text)
    {
        std::lock_guard lock(mutex);
        value = std::move(text);
    }
    // Sets the text unless one is there: a link that failed keeps the
    // reason, not the later refusals that follow from it.
    void setIfEmpty(std::string text)
    {
        std::lock_guard lock(mutex);
        if (value.empty())
            value = std::move(text);
    }
    std::string get() const
    {
        std::lock_guard lock(mutex);
        return value;
    }

private:
    mutable std::mutex mutex;
    std::string value;
};

} // namespace Velmora
