// Writes the fuzz seeds from code, so that fuzzing (and the replay of the
// seeds in the test build) starts from every path:
// - logs: small log files built with the test log writer, one per construct
//   the reader knows (fuzz/seeds/: the reader, splitter and export targets);
// - grids: one element of every kind the parser gives, for the element grid
//   target (fuzz/grid-seeds/);
// - ktf: gateway messages and whole mass data transfers, for the message
//   target (fuzz/ktf-seeds/);
// - replies: what a gateway sends back, in KTF frames and in ASCII lines, for
//   the gateway reply target (fuzz/reply-seeds/).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/ElementKinds.h"
#include "protocol/ktf/LibKtfMsg.h"
#include "protocol/ktf/Mdt.h"
#include "protocol/ktf/MsgVariant.h"
#include "tests/support/LogWriter.h"
#include "tests/support/Pvmqb.h"
#include "tests/support/RandomLog.h"

using namespace Velmora::Test;

namespace {

using Seeds = std::vector<std::pair<std::string, Bytes>>;

Seeds logSeeds()
{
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

    Seeds files;
    for (const auto& [name, writer] : seeds)
        files.emplace_back(name + ".tqr", writer.bytes());
    return files;
}

void putLe(Bytes& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A JXC response: [command, length, id, part 1, model, serial, error, payload].
Bytes jxcResponse(uint8_t command, uint8_t id, uint16_t model, const Bytes& payload)
{
    Bytes body{id, 1};
    putLe(body, model, 2);
    putLe(body, 0x01020304, 4);
    putLe(body, 0, 4);
    return ktfMessage(command, concat({body, payload}));
}

// A KTF message inside PGN 126720, as gateways send them on the bus.
Bytes inPgn126720(const Bytes& message)
{
    return ktf93({.pgn = 126720, .source = 35, .priority = 7}, 0, concat({{0x11, 0x99}, message}));
}

// The 40-byte description of a sample set of 16-bit samples on channel 4.
Bytes sampleSet(uint32_t samples)
{
    Bytes b;
    putLe(b, 123456789, 8); // start time
    putLe(b, samples, 4);
    putLe(b, 250, 4);       // sample period
    putLe(b, 1234, 4);      // range
    putLe(b, uint32_t(-5000), 4);
    putLe(b, 0, 4);
    b.insert(b.end(), {0, uint8_t(-3), 16, 12, 4, 0, 2, 1});
    putLe(b, 0, 4);
    return b;
}

Bytes mdtStart(uint8_t transfer, uint32_t totalBytes, uint32_t variant, const Bytes& structure)
{
    Bytes payload{transfer, 1, 200};
    putLe(payload, totalBytes, 4);
    payload.insert(payload.end(), {0xFF, 0x00});
    putLe(payload, variant, 4);
    return jxcResponse(0xA9, 0x00, 77, concat({payload, structure}));
}

Bytes mdtBlock(uint8_t transfer, uint32_t index, const Bytes& data)
{
    Bytes body{transfer, 1};
    putLe(body, index, 4);
    return ktfMessage(0xC0, concat({body, data}));
}

Bytes mdtEnd(uint8_t transfer, uint32_t totalBytes)
{
    Bytes payload{transfer, 1};
    putLe(payload, totalBytes, 4);
    putLe(payload, 0, 4); // CRC
    return jxcResponse(0xA9, 0x01, 77, payload);
}

// The operating-mode reply of a gateway of the model, in the mode.
Bytes modeReply(uint16_t model, uint16_t mode)
{
    Bytes payload;
    putLe(payload, mode, 2);
    return jxcResponse(0xA0, 0x11, model, payload);
}

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Seeds gridSeeds()
{
    using namespace Velmora;
    const Bytes response = modeReply(6, 1);
    const Bytes start = mdtStart(7, 6, kMdtSampleSetVariant, sampleSet(3));
    const Bytes block = mdtBlock(5, 16, {0x11, 0x22, 0x33, 0x44});
    const Bytes fileBlock = ktfMessage(0xC1, {0x00, 0x07, 0x02, 0x10, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB});
    const struct {
        const char* name;
        ElementVariant kind;
        Bytes bytes;
    } elements[] = {
        {"version-tag", ElementVariant(MV_TQR), {0x01, 0xEA, 0x03, 0x00, 0x00}},
        {"time-tag", ElementVariant(MV_TQR), {0x03, 0x90, 0x72, 0xE5, 0x7D, 0x45, 0x3C, 0xDA, 0x01}},
        {"description-tag", ElementVariant(MV_TQR), concat({{0x02}, bytesOf("deck log")})},
        {"sentence", ElementVariant(MV_N183),
         textBytes(nmeaSentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"))},
        {"pvmqb", ElementVariant(MV_N183, MV_JXCN183, 0), textBytes(pvmqbSentence(response))},
        {"ktf", ElementVariant(MV_KTF), ktfMessage(0x42, {0x01, 0x02})},
        {"ktf-bad", ElementVariant(MV_KTFBAD), ktfMessage(0x42, {1, 2, 3})},
        {"jxc-response", ElementVariant(MV_JXCCMD), response},
        {"jxc-command", ElementVariant(MV_JXCCMD), ktfMessage(0xA1, {0x10, 0x05})},
        {"jxc-in-126720", ElementVariant(MV_N2K, MV_JXCCMD, 0), inPgn126720(response)},
        {"mdt-start", ElementVariant(MV_MDTCTL), start},
        {"mdt-end", ElementVariant(MV_MDTCTL), mdtEnd(7, 6)},
        {"mdt-start-in-126720", ElementVariant(MV_N2K, MV_MDTCTL, 0), inPgn126720(start)},
        {"mdt-data", ElementVariant(MV_MDTDATA), block},
        {"mdt-data-in-126720", ElementVariant(MV_N2K, MV_MDTDATA, 0), inPgn126720(block)},
        {"file-transfer", ElementVariant(MV_KTFFTDATA), fileBlock},
        {"file-transfer-in-126720", ElementVariant(MV_N2K, MV_KTFFTDATA, 0), inPgn126720(fileBlock)},
        {"n2k", ElementVariant(MV_N2K),
         ktf93({.pgn = 127493, .source = 35, .priority = 2}, 0, {0x00, 0xFC, 0xB8, 0x0B, 0xCB, 0x0D, 0x00, 0xFF})},
        {"group-function", ElementVariant(MV_N2K),
         ktf93({.pgn = 126208, .source = 35, .priority = 3}, 0,
               {0x00, 0x14, 0xF0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
        {"n2k-fast-packet", ElementVariant(MV_N2K), ktfD0({.pgn = 129029, .source = 7, .priority = 3}, 0, Bytes(43, 0x21))},
        {"can-frame", ElementVariant(MV_N2K, MV_CANPACKET95, 0),
         ktf95(0, {.pgn = 59904, .source = 3, .priority = 6}, {0x00, 0xEE, 0x00})},
        {"can-fast-packet-frame", ElementVariant(MV_N2K, MV_CANPACKET95, 0),
         ktf95(0, {.pgn = 129029, .source = 7, .priority = 3}, {0x40, 0x2B, 1, 2, 3, 4, 5, 6})},
        {"binary", ElementVariant(MV_BINARY), {0x00, 0x01, 0xFE, 0xFF}},
        {"text", ElementVariant(MV_ASCII), textBytes("hello\r\n")},
    };
    Seeds files;
    for (const auto& e : elements) {
        uint8_t selector = 0;
        while (selector < FuzzElementKinds::kCount &&
               !(FuzzElementKinds::kKinds[selector].container == e.kind.container &&
                 FuzzElementKinds::kKinds[selector].content == e.kind.content))
            ++selector;
        if (selector == FuzzElementKinds::kCount)
            throw std::runtime_error(std::string("no element kind of the target for ") + e.name);
        files.emplace_back(e.name, concat({{selector}, e.bytes}));
    }
    return files;
}

// The message target's records: [selector, length, bytes]; a selector past
// the message library takes the bytes as a whole message.
constexpr uint8_t kWhole = 0xFF;

void record(Bytes& input, uint8_t selector, const Bytes& bytes)
{
    if (bytes.size() > 0xFF)
        throw std::runtime_error("a record of more than 255 bytes");
    input.push_back(selector);
    input.push_back(static_cast<uint8_t>(bytes.size()));
    input.insert(input.end(), bytes.begin(), bytes.end());
}

Seeds ktfSeeds()
{
    if (Velmora::libKtfMsgTableSize >= kWhole)
        throw std::runtime_error("the message library has a selector for every byte");
    Seeds files;

    // A sample set in two blocks, then one whose blocks come out of order.
    // The target offers every message to every decoder, and an end of
    // transfer (message id 1) also reads as a block of transfer 1: these use
    // other ids, so that both complete.
    Bytes sampleSets;
    record(sampleSets, kWhole, mdtStart(2, 6, Velmora::kMdtSampleSetVariant, sampleSet(3)));
    record(sampleSets, kWhole, mdtBlock(2, 0, {0x01, 0x00, 0x02, 0x00}));
    record(sampleSets, kWhole, mdtBlock(2, 4, {0x03, 0x00}));
    record(sampleSets, kWhole, mdtEnd(2, 6));
    record(sampleSets, kWhole, mdtStart(3, 8, Velmora::kMdtSampleSetVariant, sampleSet(4)));
    record(sampleSets, kWhole, mdtBlock(3, 4, {0x07, 0x00, 0x08, 0x00}));
    record(sampleSets, kWhole, mdtBlock(3, 0, {0x05, 0x00, 0x06, 0x00}));
    record(sampleSets, kWhole, mdtEnd(3, 8));
    files.emplace_back("mdt-sample-sets", sampleSets);

    // Transfers that fail: an unknown transfer, a block past the end, a
    // wrong total, a structure that is not a sample set, a restart.
    Bytes failures;
    record(failures, kWhole, mdtBlock(9, 0, {1, 2}));
    record(failures, kWhole, mdtEnd(9, 2));
    record(failures, kWhole, mdtStart(3, 2, Velmora::kMdtSampleSetVariant, sampleSet(1)));
    record(failures, kWhole, mdtBlock(3, 1, {1, 2}));
    record(failures, kWhole, mdtEnd(3, 3));
    record(failures, kWhole, mdtStart(4, 4, 7, {1, 2, 3, 4}));
    record(failures, kWhole, mdtBlock(4, 0, {1, 2, 3, 4}));
    record(failures, kWhole, mdtStart(4, 2, 7, {1, 2, 3, 4}));
    record(failures, kWhole, mdtEnd(4, 2));
    files.emplace_back("mdt-failures", failures);

    // Every entry of the library, with no payload and with a short one.
    Bytes entries;
    for (size_t i = 0; i < Velmora::libKtfMsgTableSize; ++i) {
        record(entries, static_cast<uint8_t>(i), {});
        record(entries, static_cast<uint8_t>(i), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A});
    }
    files.emplace_back("library-entries", entries);

    // Messages as logged: bus traffic, a mode reply, a sentence carrier.
    Bytes messages;
    record(messages, kWhole, ktf95(7, {.pgn = 59904, .source = 35, .destination = 7}, {0x00, 0xEE, 0x00}));
    record(messages, kWhole, ktf93({.pgn = 127250, .source = 4, .priority = 2}, 500, {0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD}));
    record(messages, kWhole, modeReply(42, 1));
    record(messages, kWhole, inPgn126720(modeReply(6, 2)));
    record(messages, kWhole, ktfMessage(0x9D, bytesOf("$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n")));
    record(messages, kWhole, {0xA0, 0x40});
    files.emplace_back("messages", messages);
    return files;
}

// The reply target's input: [control, read size, model (2), mode, stretch],
// then the bytes the gateway sends. Bit 7 of the model's first byte takes the
// target's own playback gateway model.
Bytes replyInput(uint8_t control, uint8_t readSize, uint16_t model, uint8_t mode, uint8_t stretch, const Bytes& wire)
{
    return concat({{control, readSize, uint8_t(model), uint8_t(model >> 8), mode, stretch}, wire});
}

Seeds replySeeds()
{
    const CanHeader engine{.pgn = 127488, .source = 17, .priority = 2};
    const CanHeader request{.pgn = 59904, .source = 35, .destination = 255};
    Bytes frames;
    for (uint16_t t = 0; t < 4; ++t) {
        const Bytes f = ktfFramed(ktf95(t, engine, {uint8_t(t), 0x10, 0x27, 0x00, 0x00, 0xFF, 0xFF, 0xFF}));
        frames.insert(frames.end(), f.begin(), f.end());
    }
    const Bytes asked = ktfFramed(ktf95(9, request, {0x00, 0xEE, 0x00}));
    frames.insert(frames.end(), asked.begin(), asked.end());

    std::string lines;
    for (uint32_t t = 0; t < 4; ++t)
        lines += canAsciiLine(36'000'000 + t * 100, false, canIdOf(engine), {uint8_t(t), 0x10, 0x27, 0x00});
    lines += canAsciiLine(36'000'500, true, canIdOf(request), {0x00, 0xEE, 0x00});

    const uint16_t ownModel = 0x80;
    Seeds files;
    // Frames in reads of 8 bytes, the first 7 bytes shown as the program's own write.
    files.emplace_back("frames", replyInput(0x00, 7, ownModel, 1, 40, frames));
    // Lines in reads of 5 bytes; the gateway was in the other mode.
    files.emplace_back("lines", replyInput(0x01, 4, ownModel, 2, 30, textBytes(lines)));
    // A playback gateway by its model id, already in the mode wanted.
    files.emplace_back("model-42", replyInput(0x00, 63, 42, 3, 16, frames));
    // A model that cannot play back, and one the table does not know.
    files.emplace_back("other-model", replyInput(0x01, 20, 0x12, 1, 8, textBytes(lines)));
    files.emplace_back("unknown-model", replyInput(0x00, 20, 0x7F01, 1, 8, frames));
    // Replies of the gateway itself among the frames: one whose checksum
    // fails, then one in mode 3.
    const Bytes replies = concat({ktfFramedBadChecksum(modeReply(42, 3)), ktfFramed(modeReply(42, 3)), frames});
    files.emplace_back("mode-replies", replyInput(0x00, 9, 42, 1, 64, replies));
    // A switch that is confirmed, then a restore: the gateway reports mode 3
    // to every command but the set, which its own reply confirms.
    const Bytes confirmed = ktfFramed(modeReply(42, 5));
    const Bytes quiet(confirmed.size(), 0x00);
    files.emplace_back("switch-and-restore",
                       replyInput(0x00, 63, 42, 3, uint8_t(confirmed.size()), concat({quiet, confirmed})));
    // The second command written fails.
    files.emplace_back("failing-write", replyInput(0x20, 9, ownModel, 1, 12, frames));
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc == 3 ? argv[2] : "logs";
    if (argc < 2 || argc > 3 || (kind != "logs" && kind != "grids" && kind != "ktf" && kind != "replies")) {
        std::fprintf(stderr, "usage: %s <folder> [logs | grids | ktf | replies]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        const Seeds seeds = kind == "logs"    ? logSeeds()
                            : kind == "grids" ? gridSeeds()
                            : kind == "ktf"   ? ktfSeeds()
                                              : replySeeds();
        for (const auto& [name, bytes] : seeds)
            writeFile(dir + "/" + name, bytes);
        std::printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
