// A serial port on the slave side of a pseudo-terminal, the test holding the
// master side as the device at the other end of the line.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/SerialPort.h"

using namespace Platform;

namespace {

struct PseudoTerminal {
    PseudoTerminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        const char* name = ::ptsname(master);
        if (name)
            slavePath = name;
        // The slave side stays held open here, so that the master's reads
        // never fail while the port under test is closed.
        holder = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal()
    {
        for (int fd : {holder, master})
            if (fd >= 0)
                ::close(fd);
    }

    // Reads from the master until `want` bytes came or nothing more comes
    // for a long while.
    std::vector<uint8_t> readUpTo(size_t want) const
    {
        std::vector<uint8_t> got;
        uint8_t buffer[4096];
        while (got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20'000) <= 0)
                break;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
            else if (n == 0 || errno != EINTR)
                break;
        }
        return got;
    }

    int master = -1;
    int holder = -1;
    std::string slavePath;
};

std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return b;
}

} // namespace

TEST(SerialPort, WhatWasWrittenReachesTheOtherEndAfterTheClose)
{
    // The other end reads nothing until the port has closed. More than the
    // other end's line discipline takes in at once, so that some of it is
    // still on its way when the port closes.
    PseudoTerminal pty;
    ASSERT_GE(pty.holder, 0) << pty.slavePath;
    const std::vector<uint8_t> sent = counting(9000);
    SerialPort port;
    std::string error;
    ASSERT_TRUE(port.open(pty.slavePath, 115200, error)) << error;
    const IoResult r = port.write(sent.data(), sent.size(), 20'000);
    ASSERT_EQ(r.status, IoStatus::Ok);
    ASSERT_EQ(r.bytes, sent.size());
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(pty.readUpTo(sent.size()), sent);
}

TEST(SerialPort, OutputQueueOfAClosedPortCannotBeTold)
{
    PseudoTerminal pty;
    ASSERT_GE(pty.holder, 0) << pty.slavePath;
    SerialPort port;
    EXPECT_EQ(port.outputQueued(), -1);
    std::string error;
    ASSERT_TRUE(port.open(pty.slavePath, 115200, error)) << error;
    // A pseudo-terminal hands every byte straight to its master.
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(port.write(bytes, sizeof bytes, 1000).status, IoStatus::Ok);
    EXPECT_EQ(port.outputQueued(), 0);
    port.close();
    EXPECT_EQ(port.outputQueued(), -1);
}
