// Writes the fuzz seeds: small log files built with the test log writer, one
// per construct the reader knows, so that fuzzing starts from every path.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/LogWriter.h"
#include "tests/support/RandomLog.h"

using namespace Velmora::Test;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::pair<std::string, LogWriter>> seeds;
    auto add = [&seeds](const std::string& name) -> LogWriter& {
        seeds.emplace_back(name, LogWriter());
        return seeds.back().second;
    };

    const CanHeader gnss{.pgn = 129029, .source = 7, .priority = 3};
    const CanHeader rapid{.pgn = 129025, .source = 9, .priority = 2, .tx = true};
    const CanHeader request{.pgn = 59904, .source = 1, .destination = 0x42};
    const CanHeader wrapped{.pgn = 126720, .source = 12};

    add("tags").version().description("boat \x1b log").timeTag(someFileTime).direction(0)
        .direction(1).direction(2).tag(0, bytesOf("$GPGLL,1*4D\r\n")).tag(4, {1, 2}).tag(9, {});
    add("ktf-tags").timeTag(someFileTime).ktfTag(ktf95(65530, rapid, {1, 2, 3, 4, 5, 6, 7, 8}))
        .ktfTag(ktf95(4, rapid, {8, 7, 6, 5, 4, 3, 2, 1})).ktfTag(ktf93(request, 5000, {0xEE, 0, 0}))
        .ktfTag(ktf92(gnss, {1, 2})).ktfTag(ktf94(request, {3})).ktfTag(ktfD0(gnss, 4000, Bytes(20, 0x33)))
        .ktfTag({0x9D, 0x00}).ktfTag({0x95}).ktfTag({});
    LogWriter& fast = add("fast-packet");
    fast.timeTag(someFileTime);
    for (const Bytes& f : fastPacketFrames(10, gnss, 2, Bytes(43, 0x5A)))
        fast.ktfTag(f);
    for (const Bytes& f : fastPacketFrames(20, gnss, 3, Bytes(20, 0x10)))
        fast.frame(f);
    add("raw-frames").frame(ktf95(1, rapid, {1, 2, 3})).frame(ktf93(gnss, 77, Bytes(12, 0x10)))
        .raw(ktfFramedBadChecksum(ktf92(gnss, {9}))).frame(ktfLongMessage(0xD0, Bytes(300, 0x10)))
        .raw(Bytes{0x00, 0xFF, 0x10, 0x02}).frame(ktfMessage(0x12, {1}));
    add("sentences").sentence("$GPGLL,4916.45,N,12311.12,W,225444,A").sentence("$GPRMC,1,2,3", false)
        .sentence("!PVMQB,1,1,0").raw("$IIMTW,+18.0,C\n").raw("no line end $GPZDA,1");
    add("can-lines").canAscii(45296789, false, 0x09F80123, {1, 2, 3})
        .canAscii(45296790, true, 0x18EAFF00, {0, 0xEE, 0}).rxTx(true, 123, 0x09F80101, {1, 2, 3, 4, 5, 6, 7, 8})
        .rxTx(false, 4294967295u, 0x1CFF0000, {}).raw("123456 T 18EAFF00 00EE00\r\n");
    // Times from several clocks at once: tagged packets (16-bit), serial
    // carriers (32-bit device times) between CAN frame ASCII lines (times of
    // day) of eight data bytes and fewer, and a joined recording after a
    // version tag whose time tag goes back.
    add("mixed-clocks").timeTag(someFileTime).ktfTag(ktf95(1000, request, Bytes(8, 1)))
        .frame(ktf93(gnss, 43200900, Bytes(8, 2))).timeTag(someFileTime + 15000000)
        .canAscii(43201400, false, 0x09F11323, Bytes(8, 3)).canAscii(43201410, false, 0x18EAFF00, {0, 0xEE, 0})
        .frame(ktf93(gnss, 43203900, Bytes(8, 4))).ktfTag(ktf95(1100, request, Bytes(8, 5))).version()
        .timeTag(someFileTime - 10000000).canAscii(56866421, true, 0x09F80123, {4, 5, 6})
        .canAscii(56866431, false, 0x09F80123, Bytes(8, 6));
    LogWriter& cut = add("cut-frame");
    {
        const Bytes framed = ktfFramed(ktf93(gnss, 9000, Bytes(30, 0x21)));
        cut.raw(Bytes(framed.begin(), framed.begin() + 12)).timeTag(someFileTime + 20000000)
            .direction(1).raw(Bytes(framed.begin() + 12, framed.end())).raw("tail");
        cut.raw(Bytes(framed.begin(), framed.begin() + 7)).version();
    }
    add("cipher").ktfTag(ktfMessage(0xA5, {0x10, 0, 0})).ktfTag(ktfMessage(0xA7, Bytes(12, 0x44)))
        .ktfTag(ktf93(wrapped, 1, concat({{0x11, 0x99}, ktfMessage(0xA8, {1, 2, 3})})))
        .raw(ktfFramedBadChecksum(ktfMessage(0xA6, {0, 1})));
    add("broken").verbatim({0x1B, 0x01, 0x07, 0x95, 0x1B, 0x01, 0x05, 0x01, 0x1B, 0x0A, 0x41, 0x1B,
                            0x0A, 0x1B, 0x58, 0x1B, 0x01, 0x1B, 0x0A, 0x1B});
    add("text-and-binary").raw(std::string(1500, 'A')).raw(Bytes(300, 0x00)).raw("mixed\x01\x02");

    for (uint32_t seed = 1; seed <= 3; ++seed)
        add("random-" + std::to_string(seed)).verbatim(randomLog(seed, 60));

    for (const auto& [name, writer] : seeds)
        writer.save(dir + "/" + name + ".tqr");
    std::printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
    return 0;
}
