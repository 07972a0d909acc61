// Playback as fast as the engine can: a synthetic log without gaps sent as
// KTF 0x95 frames to a loopback TCP receiver, against a plain loop that
// writes the same bytes, frame by frame, to the same connection.
//
//   velmora_bench playback       VELMORA_BENCH_ROWS rows (default 200000)
//
// Target: the engine reaches at least half the plain loop's frame rate.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/Bench.h"
#include "playback/PlaybackSinks.h"
#include "playback/TcpPlaybackTransport.h"
#include "playback/TqrPlayback.h"

namespace {

using Clock = std::chrono::steady_clock;
using Velmora::ElementVariant;
using Velmora::TQRElement;

// Accepts one connection on loopback and reads everything sent to it.
class Receiver {
public:
    Receiver()
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd, 1) != 0)
            return;
        socklen_t size = sizeof addr;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &size);
        port = ntohs(addr.sin_port);
        thread = std::thread([this] {
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0)
                return;
            std::vector<char> buffer(1 << 16);
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                bytes += static_cast<uint64_t>(n);
            }
            ::close(fd);
        });
    }
    ~Receiver()
    {
        if (thread.joinable())
            thread.join();
        ::close(listenFd);
    }
    uint16_t port = 0;
    std::atomic<uint64_t> bytes{0};

private:
    int listenFd = -1;
    std::thread thread;
};

// Keeps the bytes of every write.
class Capture : public Velmora::IPlaybackTransport {
public:
    int open() override { return 0; }
    void close() override {}
    bool isOpen() const override { return true; }
    int write(const uint8_t* data, size_t length) override
    {
        writes.emplace_back(data, data + length);
        return 0;
    }
    size_t read(uint8_t*, size_t) override { return 0; }
    std::string lastError() const override { return {}; }
    std::vector<std::vector<uint8_t>> writes;
};

// Rows of single-frame CAN packets, all at the same time, with changing data.
std::unique_ptr<Velmora::TQRDoc> makeDocument(size_t rows)
{
    auto doc = std::make_unique<Velmora::TQRDoc>();
    for (size_t i = 0; i < rows; ++i) {
        const uint8_t source = static_cast<uint8_t>(i % 200);
        const uint8_t record[16] = {0x95, 14, 0, 0, source, 0x01, 0xF8, 0x09,
                                    uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 4, 5, 6, 7, 8};
        TQRElement e(0, ElementVariant(Velmora::MV_CANPACKET95), false, record, sizeof record);
        e.setSource(source);
        e.setPgn(129025);
        e.setDirection(1);
        doc->addElement(std::move(e));
    }
    doc->refilter();
    return doc;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

int run()
{
    const char* env = std::getenv("VELMORA_BENCH_ROWS");
    const size_t rows = env ? std::strtoull(env, nullptr, 10) : 200000;
    auto doc = makeDocument(rows);

    // The bytes the engine will write, frame by frame, for the plain loop.
    Capture capture;
    const auto captureStart = Clock::now();
    {
        Velmora::TqrPlayback engine(doc.get(), std::make_unique<Velmora::Ktf95Sink>(&capture), nullptr);
        if (engine.start(Velmora::PlaybackOptions{}) != 0)
            return 1;
        while (engine.state() != Velmora::PlaybackState::Idle)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double captureSeconds = seconds(captureStart, Clock::now());
    uint64_t wireBytes = 0;
    for (const auto& w : capture.writes)
        wireBytes += w.size();

    Receiver receiver;
    Velmora::TcpPlaybackTransport transport("127.0.0.1", receiver.port, 5000);
    if (transport.open() != 0) {
        std::fprintf(stderr, "cannot connect: %s\n", transport.lastError().c_str());
        return 1;
    }

    // Rounds of the plain loop (the same writes on the same connection) and
    // the engine, in turn; the best of each counts, as the machine is shared.
    const double frames = double(capture.writes.size());
    double bestLoop = 0, bestEngine = 0;
    std::printf("%zu rows, %.0f frames, %.1f MiB on the wire\n", rows, frames, double(wireBytes) / (1 << 20));
    std::printf("engine into memory: %.0f frames/s\n", double(capture.writes.size()) / captureSeconds);
    std::printf("%-8s %16s %16s\n", "round", "loop frames/s", "engine frames/s");
    for (int round = 1; round <= 3; ++round) {
        const auto loopStart = Clock::now();
        for (const auto& w : capture.writes) {
            if (transport.write(w.data(), w.size()) != 0) {
                std::fprintf(stderr, "write failed: %s\n", transport.lastError().c_str());
                return 1;
            }
        }
        const double loopRate = frames / seconds(loopStart, Clock::now());

        Velmora::TqrPlayback engine(doc.get(), std::make_unique<Velmora::Ktf95Sink>(&transport), nullptr);
        const auto engineStart = Clock::now();
        if (engine.start(Velmora::PlaybackOptions{}) != 0)
            return 1;
        while (engine.state() != Velmora::PlaybackState::Idle)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double engineRate = double(engine.framesSent()) / seconds(engineStart, Clock::now());
        if (!engine.lastError().empty()) {
            std::fprintf(stderr, "playback failed: %s\n", engine.lastError().c_str());
            return 1;
        }
        std::printf("%-8d %16.0f %16.0f\n", round, loopRate, engineRate);
        bestLoop = std::max(bestLoop, loopRate);
        bestEngine = std::max(bestEngine, engineRate);
    }
    transport.close();
    const double ratio = bestEngine / bestLoop;
    std::printf("best: plain loop %.0f, engine %.0f frames/s; engine / plain loop %.2f (target at least 0.50)%s\n",
                bestLoop, bestEngine, ratio, ratio < 0.5 ? "  MISSED" : "");
    return 0;
}

const Velmora::Bench::Register reg("playback", "engine to a loopback TCP receiver vs a plain write loop", run);

} // namespace
