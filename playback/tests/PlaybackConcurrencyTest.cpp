// The engine and the listener driven from several threads at once, in any
// order, with and without a gateway on the other end: nothing may crash,
// hang or leave a thread behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <random>
#include <thread>

#include "playback/BusListener.h"
#include "playback/TcpPlaybackTransport.h"
#include "playback/TqrPlayback.h"
#include "tests/support/PlaybackTestSupport.h"
#include "tests/support/TimedCheck.h"

using namespace Velmora;
using namespace PlaybackTest;

namespace {

// Counts the entries in /proc/self/task, one for each thread of the process, skipping "." and
// "..". It returns 0 when the directory cannot be opened.
size_t threadCount()
{
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Random calls on the engine from one thread.
void drive(TqrPlayback& engine, unsigned seed, int calls)
{
    // Each thread gets its own seed, so the order of its calls can be reproduced, though not how
    // the two threads interleave.
    std::mt19937 random(seed);
    for (int i = 0; i < calls; ++i) {
        // Cases 0 to 4 each change state; 5, 6 and 7 only read, so about three calls in eight are
        // reads.
        switch (random() % 8) {
        case 0: {
            PlaybackOptions options;
            options.loop = random() % 2;
            options.speed = random() % 4 == 0 ? 0.0 : 4.0;
            engine.start(options);
            break;
        }
        case 1:
            engine.pause();
            break;
        case 2:
            engine.resume();
            break;
        case 3:
            engine.stop();
            break;
        case 4:
            // Replaces the map while a run may be using it, with a target between 0 and 199.
            engine.setLiveAddressMap({{0x23, static_cast<uint8_t>(random() % 200)}});
            break;
        default:
            (void)engine.state();
            (void)engine.progress();
            (void)engine.elapsed();
            (void)engine.framesSent();
            (void)engine.lastError();
            break;
        }
        // A random pause of up to 1.5 ms makes the two threads' calls interleave differently.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
    }
}

enum class Peer { None, Gateway, GatewayThatCloses };

void stress(Peer peer, unsigned seed)
{
    auto doc = canDocument(evenRows(30, 2));
    std::unique_ptr<FakeGateway> gateway;
    std::unique_ptr<TcpPlaybackTransport> transport;
    // With no peer, the sink only records, and no transport or listener is made.
    std::unique_ptr<IPlaybackSink> sink = std::make_unique<RecordingSink>();
    if (peer != Peer::None) {
        gateway = FakeGateway::tcp();
        if (peer == Peer::GatewayThatCloses)
            gateway->closeAfter(2000);
        transport = std::make_unique<TcpPlaybackTransport>("127.0.0.1", gateway->port(), 1000);
        ASSERT_EQ(transport->open(), 0);
        sink = std::make_unique<Ktf95Sink>(transport.get());
    }
    std::unique_ptr<BusListener> listener;
    if (transport) {
        listener = std::make_unique<BusListener>(transport.get(), BusListener::Binary);
        listener->start();
    }
    // Declared after the gateway, transport and listener, so it is destroyed before them, while
    // its sink's transport still exists.
    TqrPlayback engine(doc.get(), std::move(sink), nullptr);
    std::thread a(drive, std::ref(engine), seed, 150);
    // The second thread uses the next seed, so the two threads make different sequences of calls.
    std::thread b(drive, std::ref(engine), seed + 1, 150);
    if (listener) {
        // The listener is started and stopped meanwhile too.
        for (int i = 0; i < 20; ++i) {
            listener->stop();
            listener->start();
            std::this_thread::sleep_for(2ms);
        }
    }
    a.join();
    b.join();
    // The engine is destroyed in whatever state the calls left it.
}

} // namespace

TEST(PlaybackConcurrency, CallsFromTwoThreadsInAnyOrder)
{
    const size_t threadsBefore = threadCount();
    for (Peer peer : {Peer::None, Peer::Gateway, Peer::GatewayThatCloses})
        for (unsigned seed : {1u, 2u})
            stress(peer, seed * 10 + static_cast<unsigned>(peer));
    // Any thread left running by an engine, listener or gateway would raise the count.
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(PlaybackConcurrency, DestroyedInEveryState)
{
    const size_t threadsBefore = threadCount();
    auto doc = canDocument(evenRows(5, 1000));
    // The states are: 0 never started, 1 playing, 2 paused, 3 stopped, and 4 a run played to its
    // end at speed 1000.
    for (int state = 0; state < 5; ++state) {
        Velmora::Test::timedCheck([&] {
            auto r = recordingEngine(doc.get());
            if (state >= 1) {
                ASSERT_EQ(r.engine->start(PlaybackOptions{}), 0);
            }
            if (state == 2)
                r.engine->pause();
            if (state == 3)
                r.engine->stop();
            if (state == 4) {
                PlaybackOptions fast;
                fast.speed = 1000;
                r.engine->stop();
                ASSERT_EQ(r.engine->start(fast), 0);
                ASSERT_TRUE(eventually([&] { return r.engine->state() == PlaybackState::Idle; }));
            }
            const auto before = Clock::now();
            r.engine.reset();
            // Destruction must not wait out the remaining rows, whichever state the engine is in.
            EXPECT_LT(msBetween(before, Clock::now()), 500.0) << state;
        });
    }
    EXPECT_EQ(threadCount(), threadsBefore);
}
