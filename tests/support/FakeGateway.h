#pragma once
// A gateway on the other end of the link, for the playback tests: listens on
// loopback TCP or holds the master side of a pseudo-terminal, records every
// byte that arrives, answers address-claim requests and operating-mode
// queries and sets, and can be told to stall, close or answer badly.
//
// It reads the wire with a parser of its own and writes its answers with a
// framer of its own, so that what it checks does not lean on the program's
// frame codec.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PlaybackTest {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// How long the tests wait for something that is bound to happen. A busy
// machine can hold a thread back for seconds; a condition that holds returns
// at once, so only a failing test pays for the length.
constexpr std::chrono::milliseconds kLongWait = 20s;

// DLE STX, the message and its checksum with each 0x10 doubled, DLE ETX.
Bytes frameBytes(const Bytes& message);

// One frame read off the wire: the message without its checksum.
struct WireFrame {
    Bytes message;
    bool checksumOk = false;
};

// Splits a KTF byte stream into frames, however it arrives in pieces.
class WireParser {
public:
    std::vector<WireFrame> feed(const uint8_t* bytes, size_t n);

private:
    Bytes collected;
    bool inFrame = false;
    bool afterDle = false;
};

// A KTF 0x95 record of a CAN frame as a sink writes it (time 0).
Bytes canRecord(uint32_t id, const Bytes& data, bool transmitted = true);

// How the gateway answers operating-mode commands.
enum class ModeAnswer {
    Normal,           // replies with its mode; a set changes it
    Silent,           // never replies
    OtherMode,        // a set is answered with otherMode and changes nothing
    ErrorWord,        // replies carry a non-zero error word
    NonModeFirst,     // a 16-byte response of another message comes first
    LongFirst,        // a 17-byte reply comes first
    Split,            // each reply arrives in three pieces
    SilentAfterSet,   // answers until it takes a set, then never again
};

struct GatewayBehaviour {
    std::vector<uint8_t> liveAddresses; // answer address-claim requests
    bool ascii = false;                 // the traffic is ASCII CAN lines
    bool echo = false;                  // sends every byte back as it arrives, as a
                                        // gateway that reports what it transmits
    uint16_t modelId = 0x12;
    uint32_t serial = 0x01020304;
    uint16_t mode = 1;
    ModeAnswer modeAnswer = ModeAnswer::Normal;
    uint16_t otherMode = 1;
    // Mode replies, counted from 0 in the order they go out, whose mode byte
    // arrives as spoiledMode under the checksum of the true reply, as a byte
    // spoiled on the line would.
    std::vector<size_t> spoiledReplies;
    uint8_t spoiledMode = 3;
    // Sent again and again while a TCP link is held, as a gateway streams
    // the traffic of a busy bus; it never waits for the program to read it,
    // and goes on while the gateway does not read.
    Bytes chatter;
    // Reads at most this many bytes at a time, resting kReadRest after
    // each read (0: all there is, at once).
    size_t readLimit = 0;
};

// The rest of a gateway that reads slowly.
constexpr std::chrono::milliseconds kReadRest{2};

class FakeGateway {
public:
    // Listens on 127.0.0.1 at a free port.
    static std::unique_ptr<FakeGateway> tcp(GatewayBehaviour behaviour = {});
    // Opens a pseudo-terminal in raw mode; the program opens slavePath().
    static std::unique_ptr<FakeGateway> pty(GatewayBehaviour behaviour = {});
    ~FakeGateway();
    FakeGateway(const FakeGateway&) = delete;
    FakeGateway& operator=(const FakeGateway&) = delete;

    uint16_t port() const { return port_; }
    const std::string& slavePath() const { return slavePath_; }

    // ---- What arrived ----
    Bytes received() const;
    size_t receivedCount() const;
    std::vector<WireFrame> frames() const;
    std::vector<std::string> lines() const;
    std::vector<uint16_t> modeSets() const;
    size_t modeQueries() const;
    // Address-claim requests received, and those whose answers have been written.
    size_t probes() const;
    size_t probesAnswered() const;
    // Bytes written to the program.
    size_t sentCount() const;
    uint16_t mode() const;
    size_t connections() const;
    // Whether it holds a link: a TCP connection accepted and not yet closed
    // by either end, or the pty master.
    bool hasLink() const;

    // ---- What it does ----
    void setModeAnswer(ModeAnswer answer);
    // Stops or resumes reading (a stalled peer).
    void setReading(bool on);
    // Closes the link: the TCP connection (once accepted: a client's connect
    // completes before this side takes it), or the pty master (the device
    // vanishes). False when there was no link to close within the wait.
    bool closeLink();
    // Closes the link as soon as this many bytes have arrived.
    void closeAfter(size_t bytes);
    // Stops accepting: later connects are refused.
    void refuse();
    // Sends bytes to the program.
    void inject(const Bytes& bytes);

    // Polls until the condition holds; false when the time-out passes first.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = kLongWait) const;

private:
    explicit FakeGateway(GatewayBehaviour behaviour);
    void run();
    void handle(const uint8_t* bytes, size_t n);
    void onFrame(const WireFrame& frame);
    void onLine(const std::string& line);
    void answerProbe();
    void replyMode(uint16_t mode);
    void sendNow(const Bytes& bytes);
    void closeConnection();

    GatewayBehaviour behaviour;
    int listenFd = -1;
    int linkFd = -1;    // the accepted connection or the pty master
    int slaveFd = -1;   // kept open so that the master reads never fail
    bool isPty = false;
    uint16_t port_ = 0;
    std::string slavePath_;

    mutable std::mutex mutex; // guards everything below and behaviour
    Bytes received_;
    std::vector<WireFrame> frames_;
    std::vector<std::string> lines_;
    std::vector<uint16_t> modeSets_;
    size_t modeQueries_ = 0;
    size_t modeReplies_ = 0;
    size_t probes_ = 0;
    size_t probesAnswered_ = 0;
    size_t connections_ = 0;
    size_t sent_ = 0;
    bool linked = false; // linkFd holds a link
    Bytes outbox;
    bool closeRequested = false;
    bool refuseRequested = false;
    size_t closeAfterBytes = SIZE_MAX;

    WireParser parser;
    std::string line;
    std::atomic<bool> reading{true};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// A loopback port with nothing listening on it.
uint16_t unusedPort();

} // namespace PlaybackTest
