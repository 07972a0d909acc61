/*
 * Runs a gateway on a background thread, which tcp() or pty() starts last, once the descriptors
 * are set. Each turn of run() takes the test thread's injected bytes and its close and refuse
 * requests under the mutex, sends any chatter, and polls for 5 ms for a connection or incoming
 * data. Data read from the link goes to handle(). handle() records the bytes and splits them into
 * DLE-framed messages through WireParser, or into text lines in ASCII mode. onFrame and onLine
 * then answer mode commands and address-claim requests, writing directly to the link through
 * sendNow. The test thread reads the recorded state through the locking getters and waits with
 * waitFor. The destructor stops and joins the thread before it closes the descriptors.
 */
#include "tests/support/FakeGateway.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace PlaybackTest {

namespace {

constexpr uint8_t kDle = 0x10, kStx = 0x02, kEtx = 0x03;

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Writes the low `bytes` bytes of value, least significant first; 0x1234 in 2 bytes becomes 34 12.
void putLE(Bytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The reply to the operating-mode query: A0 0E 11 01, model, serial, error, mode.
Bytes modeReply(uint16_t model, uint32_t serial, uint16_t mode, uint32_t error = 0, uint8_t messageId = 0x11,
                size_t extra = 0)
{
    // The second byte is the size less the first two bytes: 16 bytes in all with no extra, hence
    // 14, and a 17-byte message when extra is 1.
    Bytes m{0xA0, static_cast<uint8_t>(14 + extra), messageId, 0x01};
    putLE(m, model, 2);
    putLE(m, serial, 4);
    putLE(m, error, 4);
    putLE(m, mode, 2);
    for (size_t i = 0; i < extra; ++i)
        m.push_back(0);
    return m;
}

} // namespace

namespace {

uint8_t checksumOf(const Bytes& message)
{
    uint8_t sum = 0;
    for (uint8_t b : message)
        sum = static_cast<uint8_t>(sum + b);
    // The negated sum makes the message plus its checksum add to zero modulo 256; bytes summing to
    // 0x30 get 0xD0. WireParser::feed tests exactly this.
    return static_cast<uint8_t>(-sum);
}

// The frame of a message with the checksum given.
Bytes framed(const Bytes& message, uint8_t checksum)
{
    Bytes out{kDle, kStx};
    // Every 0x10 is doubled, the checksum's included, so no data byte can be read as the end of
    // the frame; the closing DLE ETX is written undoubled.
    auto put = [&](uint8_t b) {
        out.push_back(b);
        if (b == kDle)
            out.push_back(kDle);
    };
    for (uint8_t b : message)
        put(b);
    put(checksum);
    out.push_back(kDle);
    out.push_back(kEtx);
    return out;
}

} // namespace

Bytes frameBytes(const Bytes& message)
{
    return framed(message, checksumOf(message));
}

// The state machine lives in the members and so carries over between calls. Outside a frame, bytes
// are skipped until a DLE is followed by STX. Inside a frame, DLE DLE yields one 0x10, DLE ETX
// ends the frame, and DLE followed by anything else drops the frame. The collected bytes include
// the checksum, which is stripped off once the sum has been checked.
std::vector<WireFrame> WireParser::feed(const uint8_t* bytes, size_t n)
{
    std::vector<WireFrame> done;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (!inFrame) {
            // afterDle survives the end of a piece, so a DLE that ends one read and an STX that
            // starts the next still open a frame.
            if (afterDle && b == kStx) {
                inFrame = true;
                collected.clear();
            }
            afterDle = b == kDle;
            continue;
        }
        if (afterDle) {
            afterDle = false;
            if (b == kDle) {
                collected.push_back(kDle);
            } else {
                inFrame = false;
                // An empty DLE STX DLE ETX yields no frame; a DLE followed by any other byte
                // discards what was collected and waits for the next DLE STX.
                if (b == kEtx && !collected.empty()) {
                    uint8_t sum = 0;
                    for (uint8_t c : collected)
                        sum = static_cast<uint8_t>(sum + c);
                    WireFrame f;
                    f.checksumOk = sum == 0;
                    f.message.assign(collected.begin(), collected.end() - 1);
                    done.push_back(std::move(f));
                }
            }
            continue;
        }
        if (b == kDle)
            afterDle = true;
        else
            collected.push_back(b);
    }
    return done;
}

Bytes canRecord(uint32_t id, const Bytes& data, bool transmitted)
{
    // The layout is type, size (the data plus 6: two zero time bytes and four id bytes), then the
    // id least significant first. The top id byte keeps only bits 24 to 28 and carries the
    // transmitted flag in its high bit.
    Bytes r{0x95, static_cast<uint8_t>(data.size() + 6), 0, 0};
    r.push_back(static_cast<uint8_t>(id));
    r.push_back(static_cast<uint8_t>(id >> 8));
    r.push_back(static_cast<uint8_t>(id >> 16));
    r.push_back(static_cast<uint8_t>(((id >> 24) & 0x1F) | (transmitted ? 0x80 : 0)));
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

FakeGateway::FakeGateway(GatewayBehaviour b) : behaviour(std::move(b)) {}

std::unique_ptr<FakeGateway> FakeGateway::tcp(GatewayBehaviour behaviour)
{
    std::unique_ptr<FakeGateway> g(new FakeGateway(std::move(behaviour)));
    g->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g->listenFd < 0)
        throw std::runtime_error("socket");
    // A small receive buffer, so that a peer that stops reading soon pushes back.
    const int small = 4096;
    ::setsockopt(g->listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is zero from the value-initialisation, so the kernel picks a free port, read back
    // with getsockname below.
    if (::bind(g->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(g->listenFd, 4) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t size = sizeof addr;
    ::getsockname(g->listenFd, reinterpret_cast<sockaddr*>(&addr), &size);
    g->port_ = ntohs(addr.sin_port);
    // Non-blocking, so accept4 in run() returns at once when poll has woken for another reason.
    setNonBlocking(g->listenFd);
    // Started last, because run() reads the descriptors and isPty without taking the mutex.
    g->thread = std::thread(&FakeGateway::run, g.get());
    return g;
}

std::unique_ptr<FakeGateway> FakeGateway::pty(GatewayBehaviour behaviour)
{
    std::unique_ptr<FakeGateway> g(new FakeGateway(std::move(behaviour)));
    termios raw{};
    ::cfmakeraw(&raw);
    char name[256] = {};
    // openpty writes the slave's path into name; the raw termios passes bytes through without echo
    // or line editing.
    if (::openpty(&g->linkFd, &g->slaveFd, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty");
    g->isPty = true;
    g->slavePath_ = name;
    // A pty counts as one connection that is linked from the start; there is no accept step.
    g->connections_ = 1;
    g->linked = true;
    setNonBlocking(g->linkFd);
    g->thread = std::thread(&FakeGateway::run, g.get());
    return g;
}

FakeGateway::~FakeGateway()
{
    // run() checks stopping on each turn, and its poll waits at most 5 ms, so the join returns
    // soon; sendNow also gives up once stopping is set.
    stopping = true;
    if (thread.joinable())
        thread.join();
    for (int fd : {listenFd, linkFd, slaveFd})
        if (fd >= 0)
            ::close(fd);
}

void FakeGateway::run()
{
    uint8_t buffer[4096];
    Bytes chatter;
    size_t readSize = sizeof buffer;
    {
        std::lock_guard lock(mutex);
        // Copied once, so the loop reads the chatter and the read size without locking.
        chatter = behaviour.chatter;
        if (behaviour.readLimit > 0)
            readSize = std::min(behaviour.readLimit, sizeof buffer);
    }
    Bytes chatterLeft; // of the chatter frame being sent
    while (!stopping) {
        Bytes pending;
        bool closeNow = false, refuseNow = false;
        {
            std::lock_guard lock(mutex);
            pending.swap(outbox);
            closeNow = closeRequested;
            refuseNow = refuseRequested;
        }
        if (linkFd < 0)
            chatterLeft.clear(); // a new connection starts a new stream
        // Sent without waiting, resuming from chatterLeft on the next turn, so a program that
        // stops reading makes the send return nothing instead of stalling the loop; chatter goes
        // only over TCP.
        if (!isPty && linkFd >= 0 && !chatter.empty()) {
            if (chatterLeft.empty())
                chatterLeft = chatter;
            const ssize_t n = ::send(linkFd, chatterLeft.data(), chatterLeft.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                chatterLeft.erase(chatterLeft.begin(), chatterLeft.begin() + n);
                std::lock_guard lock(mutex);
                sent_ += static_cast<size_t>(n);
            }
        }
        // Closing the listener refuses later connects and leaves any accepted connection open.
        if (refuseNow && listenFd >= 0) {
            ::close(listenFd);
            listenFd = -1;
        }
        // closeRequested is cleared only after the close, which is what closeLink waits to see.
        if (closeNow) {
            closeConnection();
            std::lock_guard lock(mutex);
            closeRequested = false;
        }
        if (!pending.empty())
            sendNow(pending);

        pollfd fds[2];
        nfds_t count = 0;
        // The gateway listens only while it holds no link, so it serves one connection at a time.
        // With reading off, linkFd stays out of the set and incoming bytes pile up in the kernel
        // buffer.
        if (listenFd >= 0 && linkFd < 0)
            fds[count++] = {listenFd, POLLIN, 0};
        if (linkFd >= 0 && reading)
            fds[count++] = {linkFd, POLLIN, 0};
        // With nothing to poll (the link closed and the listener refused, or reading off), the
        // loop sleeps 5 ms instead of spinning.
        if (count == 0 || ::poll(fds, count, 5) <= 0) {
            if (count == 0)
                std::this_thread::sleep_for(5ms);
            continue;
        }
        // While listening, linkFd is not in the poll set, so the wake-up came from the listener.
        if (listenFd >= 0 && linkFd < 0) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                linkFd = fd;
                std::lock_guard lock(mutex);
                ++connections_;
                linked = true;
            }
            continue;
        }
        const ssize_t n = ::read(linkFd, buffer, readSize);
        if (n > 0) {
            handle(buffer, static_cast<size_t>(n));
            if (readSize < sizeof buffer)
                std::this_thread::sleep_for(kReadRest);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The program closed its end.
            if (isPty)
                std::this_thread::sleep_for(5ms);
            else
                closeConnection();
        }
    }
}

// After a TCP close the listener accepts the next connection. A pty ends with no descriptors left,
// and run() only sleeps from then on.
void FakeGateway::closeConnection()
{
    if (linkFd >= 0)
        ::close(linkFd);
    linkFd = -1;
    {
        std::lock_guard lock(mutex);
        linked = false;
    }
    if (isPty && slaveFd >= 0) {
        // The device is gone: nothing of it stays open here.
        ::close(slaveFd);
        slaveFd = -1;
    }
}

void FakeGateway::handle(const uint8_t* bytes, size_t n)
{
    bool closeNow = false;
    bool echo = false;
    {
        std::lock_guard lock(mutex);
        received_.insert(received_.end(), bytes, bytes + n);
        // closeAfterBytes is measured against every byte received since the gateway started,
        // across connections; the default SIZE_MAX never triggers. The bytes still get parsed
        // before the close.
        closeNow = received_.size() >= closeAfterBytes;
        echo = behaviour.echo;
    }
    // The echo goes out before parsing, so it reaches the program ahead of any answer to the same
    // bytes.
    if (echo)
        sendNow(Bytes(bytes, bytes + n));
    if (behaviour.ascii) {
        // A partial line stays in `line` between reads; '\r' is dropped and '\n' ends the line.
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] == '\n') {
                onLine(line);
                line.clear();
            } else if (bytes[i] != '\r') {
                line += static_cast<char>(bytes[i]);
            }
        }
    } else {
        for (const WireFrame& f : parser.feed(bytes, n))
            onFrame(f);
    }
    if (closeNow)
        closeConnection();
}

void FakeGateway::onFrame(const WireFrame& f)
{
    {
        std::lock_guard lock(mutex);
        frames_.push_back(f);
    }
    const Bytes& m = f.message;
    // A size-3 message with second byte 1 is the query. A size-5 message with second byte 3 is a
    // set carrying the mode least significant first: A1 03 11 02 00 asks for mode 2. Other A1
    // messages with 0x11 at index 2 are recorded but not answered.
    if (m.size() >= 3 && m[0] == 0xA1 && m[2] == 0x11) {
        std::unique_lock lock(mutex);
        if (m[1] == 1 && m.size() == 3) {
            ++modeQueries_;
            const uint16_t mode = behaviour.mode;
            // Unlocked first, because replyMode and sendNow take the mutex themselves.
            lock.unlock();
            replyMode(mode);
        } else if (m[1] == 3 && m.size() == 5) {
            const uint16_t wanted = static_cast<uint16_t>(m[3] | (m[4] << 8));
            modeSets_.push_back(wanted);
            uint16_t answer = wanted;
            if (behaviour.modeAnswer == ModeAnswer::OtherMode)
                answer = behaviour.otherMode;
            else
                behaviour.mode = wanted;
            // The switch to Silent happens before replyMode reads the answer kind, so this set
            // itself gets no reply.
            if (behaviour.modeAnswer == ModeAnswer::SilentAfterSet)
                behaviour.modeAnswer = ModeAnswer::Silent;
            lock.unlock();
            replyMode(answer);
        }
        return;
    }
    // An ISO Request for the address claim: 95, PF EA, data 00 EE 00.
    if (m.size() >= 11 && m[0] == 0x95 && m[6] == 0xEA && m[8] == 0x00 && m[9] == 0xEE && m[10] == 0x00)
        answerProbe();
}

void FakeGateway::onLine(const std::string& text)
{
    {
        std::lock_guard lock(mutex);
        lines_.push_back(text);
    }
    // "hh:mm:ss.mmm T 18EAFFFE 00 EE 00 ..."
    const size_t blank = text.find(' ');
    // From the first blank, the id's eight digits start at blank+3. For "18EAFFFE", blank+5 holds
    // "EA", and the data starts at blank+11. The size test covers through blank+19.
    if (blank != std::string::npos && text.size() >= blank + 20 && text.compare(blank + 5, 2, "EA") == 0 &&
        text.compare(blank + 11, 9, " 00 EE 00") == 0)
        answerProbe();
}

void FakeGateway::answerProbe()
{
    std::vector<uint8_t> addresses;
    {
        std::lock_guard lock(mutex);
        ++probes_;
        addresses = behaviour.liveAddresses;
    }
    // Every answer goes into one buffer and out in a single sendNow; probesAnswered rises only
    // after that write returns.
    Bytes out;
    for (uint8_t sa : addresses) {
        // The source address fills the id's low byte and the name's fifth byte, so each live
        // address gives a distinct answer.
        const uint32_t id = 0x18EEFF00u | sa;
        const Bytes name{0x01, 0x02, 0x03, 0x04, sa, 0x82, 0x96, 0xC0};
        if (behaviour.ascii) {
            char text[80];
            // used counts everything but the trailing CR LF, hence the +2: 23 characters of prefix
            // and id plus eight 3-character bytes makes 47, then 49 with the CR LF.
            int used = std::snprintf(text, sizeof text, "12:00:00.000 R %08X", id);
            for (uint8_t b : name)
                used += std::snprintf(text + used, sizeof text - used, " %02X", b);
            std::snprintf(text + used, sizeof text - used, "\r\n");
            out.insert(out.end(), text, text + used + 2);
        } else {
            const Bytes f = frameBytes(canRecord(id, name, false));
            out.insert(out.end(), f.begin(), f.end());
        }
    }
    sendNow(out);
    std::lock_guard lock(mutex);
    ++probesAnswered_;
}

void FakeGateway::replyMode(uint16_t mode)
{
    ModeAnswer answer;
    uint16_t model;
    uint32_t serial;
    bool spoiled;
    uint8_t spoiledMode;
    {
        std::lock_guard lock(mutex);
        answer = behaviour.modeAnswer;
        model = behaviour.modelId;
        serial = behaviour.serial;
        spoiledMode = behaviour.spoiledMode;
        const std::vector<size_t>& list = behaviour.spoiledReplies;
        // Looked up before the increment, so entry 0 names the first reply; Silent replies are not
        // counted.
        spoiled = std::find(list.begin(), list.end(), modeReplies_) != list.end();
        if (answer != ModeAnswer::Silent)
            ++modeReplies_;
    }
    if (answer == ModeAnswer::Silent)
        return;
    // A spoiled reply goes out in place of whatever the answer kind would have sent. Index 14 is
    // the low byte of the mode, after 4 header bytes, model 2, serial 4 and error 4, so the
    // program sees a checksum failure.
    if (spoiled) {
        // The mode byte changed on the line; the checksum is the one sent.
        const Bytes sent = modeReply(model, serial, mode);
        Bytes arrived = sent;
        arrived[14] = spoiledMode;
        sendNow(framed(arrived, checksumOf(sent)));
        return;
    }
    switch (answer) {
    case ModeAnswer::Silent:
        return;
    case ModeAnswer::ErrorWord:
        sendNow(frameBytes(modeReply(model, serial, mode, 0x00000005)));
        return;
    // NonModeFirst and LongFirst send a decoy carrying mode 0x0505 (another message id, or one
    // zero pad byte making 17 bytes), then break to send the true reply below.
    case ModeAnswer::NonModeFirst:
        sendNow(frameBytes(modeReply(model, serial, 0x0505, 0, 0x12)));
        break;
    case ModeAnswer::LongFirst:
        sendNow(frameBytes(modeReply(model, serial, 0x0505, 0, 0x11, 1)));
        break;
    case ModeAnswer::Split: {
        const Bytes f = frameBytes(modeReply(model, serial, mode));
        // The last piece takes the remainder: a 21-byte frame goes as 7, 7 and 7, a 22-byte one as
        // 7, 7 and 8.
        const size_t third = f.size() / 3;
        sendNow(Bytes(f.begin(), f.begin() + third));
        std::this_thread::sleep_for(15ms);
        sendNow(Bytes(f.begin() + third, f.begin() + 2 * third));
        std::this_thread::sleep_for(15ms);
        sendNow(Bytes(f.begin() + 2 * third, f.end()));
        return;
    }
    default:
        break;
    }
    sendNow(frameBytes(modeReply(model, serial, mode)));
}

void FakeGateway::sendNow(const Bytes& bytes)
{
    size_t done = 0;
    // The program may be held back for a while on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    // Runs until everything is written, the link is gone, the gateway stops, or kLongWait passes.
    // On EAGAIN it waits up to 5 ms for room to write; any other error abandons the rest.
    while (linkFd >= 0 && done < bytes.size() && !stopping && std::chrono::steady_clock::now() < deadline) {
        // A socket whose peer has gone must not raise SIGPIPE in the tests.
        const ssize_t n = isPty ? ::write(linkFd, bytes.data() + done, bytes.size() - done)
                                : ::send(linkFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            std::lock_guard lock(mutex);
            sent_ += static_cast<size_t>(n);
            continue;
        }
        if (errno != EAGAIN && errno != EINTR)
            return;
        pollfd p{linkFd, POLLOUT, 0};
        ::poll(&p, 1, 5);
    }
}

Bytes FakeGateway::received() const
{
    std::lock_guard lock(mutex);
    return received_;
}

size_t FakeGateway::receivedCount() const
{
    std::lock_guard lock(mutex);
    return received_.size();
}

std::vector<WireFrame> FakeGateway::frames() const
{
    std::lock_guard lock(mutex);
    return frames_;
}

std::vector<std::string> FakeGateway::lines() const
{
    std::lock_guard lock(mutex);
    return lines_;
}

std::vector<uint16_t> FakeGateway::modeSets() const
{
    std::lock_guard lock(mutex);
    return modeSets_;
}

size_t FakeGateway::modeQueries() const
{
    std::lock_guard lock(mutex);
    return modeQueries_;
}

size_t FakeGateway::probes() const
{
    std::lock_guard lock(mutex);
    return probes_;
}

size_t FakeGateway::probesAnswered() const
{
    std::lock_guard lock(mutex);
    return probesAnswered_;
}

size_t FakeGateway::sentCount() const
{
    std::lock_guard lock(mutex);
    return sent_;
}

uint16_t FakeGateway::mode() const
{
    std::lock_guard lock(mutex);
    return behaviour.mode;
}

size_t FakeGateway::connections() const
{
    std::lock_guard lock(mutex);
    return connections_;
}

void FakeGateway::setModeAnswer(ModeAnswer answer)
{
    std::lock_guard lock(mutex);
    behaviour.modeAnswer = answer;
}

void FakeGateway::setReading(bool on)
{
    // Atomic, so it works without the mutex; run() reads it at each poll.
    reading = on;
}

bool FakeGateway::hasLink() const
{
    std::lock_guard lock(mutex);
    return linked;
}

// First waits for a link, then asks run() to close it and waits until run() clears the request;
// each wait can last up to kLongWait.
bool FakeGateway::closeLink()
{
    if (!waitFor([this] { return hasLink(); }))
        return false;
    {
        std::lock_guard lock(mutex);
        closeRequested = true;
    }
    return waitFor([this] {
        std::lock_guard lock(mutex);
        return !closeRequested;
    });
}

void FakeGateway::closeAfter(size_t bytes)
{
    std::lock_guard lock(mutex);
    closeAfterBytes = bytes;
}

void FakeGateway::refuse()
{
    std::lock_guard lock(mutex);
    refuseRequested = true;
}

void FakeGateway::inject(const Bytes& bytes)
{
    std::lock_guard lock(mutex);
    // run() sends the outbox at the start of its next turn; if no link is held then, sendNow
    // writes nothing and the bytes are dropped.
    outbox.insert(outbox.end(), bytes.begin(), bytes.end());
}

bool FakeGateway::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds returns true at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

uint16_t unusedPort()
{
    // Binding port 0 makes the kernel pick a free port; closing the socket afterwards leaves
    // nothing listening there.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace PlaybackTest
