// The CAN frame ASCII export read back by the program's own reader of CAN
// frame ASCII lines.
#include <gtest/gtest.h>

#include <sstream>

#include "exports/CanFrameAsciiExport.h"
#include "exports/tests/ExportTestSupport.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/n2k/N2KMsg.h"

using namespace Velmora;
using ExportTest::Bytes;

namespace {

constexpr uint64_t kMs = Velmora::Test::ticksPerMs;
constexpr uint64_t kDayMs = 86'400'000;

// One CAN frame: identifier, data and time of day in ms.
struct Frame {
    uint32_t id;
    Bytes data;
    uint64_t ms;
    bool operator==(const Frame&) const = default;
};

void PrintTo(const Frame& f, std::ostream* os)
{
    *os << std::hex << "{id " << f.id << ", " << std::dec << f.data.size() << " bytes, " << f.ms << " ms}";
}

Frame frameOf(const uint8_t* message, size_t length, uint64_t ms)
{
    const VelmBufView view{message, length};
    return {ktf95CanId(view), Bytes(message + 8, message + length), ms};
}

// Every line of the file through the reader's line decoder.
std::vector<Frame> readLines(const std::string& text)
{
    std::vector<Frame> frames;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        uint8_t out[16] = {};
        int32_t ms = -1;
        EXPECT_EQ(parseCanFrameAscii(line.data(), line.size(), out, sizeof out, &ms), 0) << line;
        frames.push_back(frameOf(out, out[1] + 2u, uint64_t(ms)));
    }
    return frames;
}

class CanFrameAsciiReadBack : public ::testing::Test {
protected:
    void load(TQRDoc& doc, const std::string& path, uint32_t flags)
    {
        doc.setLogger(std::make_shared<NullLogger>());
        doc.load(path.c_str(), {});
        doc.applyViewFilterFlags(ViewFilterFlags(flags));
        doc.refilter();
    }

    DocTest::ScratchDir dir;
};

} // namespace

// With the logged frames in view every one goes out as a line; read back,
// the lines give the same identifiers, data and times (across midnight too),
// and loaded as a log they give the same frames at the same times apart.
TEST_F(CanFrameAsciiReadBack, GivesTheLoggedFramesAgain)
{
    using Velmora::Test::CanForm;
    // 23:59:59.500 on the first day: the recording runs past midnight.
    const uint64_t start = Velmora::Test::someFileTime + (kDayMs - 500) * kMs;
    const uint32_t shown = ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets;
    for (CanForm form : {CanForm::FrameTags, CanForm::SerialFrames, CanForm::AsciiLines}) {
        SCOPED_TRACE(static_cast<int>(form));
        const std::string original = dir.file("original.tqr");
        Velmora::Test::canRecording(form, start).save(original);
        TQRDoc source;
        load(source, original, shown);
        ASSERT_GT(source.timeSourceCount(), 1u);
        source.selectTimeSource(1);
        std::vector<Frame> logged;
        for (auto it = source.begin(); it != source.end(); ++it) {
            const TQRElement e = it.element();
            if (e.variant().content == MV_CANPACKET95)
                logged.push_back(frameOf(e.data(), e.length(), (it.timestamp().value() / kMs) % kDayMs));
        }
        ASSERT_FALSE(logged.empty());

        const std::string base = dir.file("frames");
        ASSERT_TRUE(CanFrameAsciiExport(base, source.begin(), source.end())
                        .exportDocument(std::make_shared<NullLogger>(), nullptr, {}));
        const std::string text = ExportTest::readFile(base + ".txt");
        EXPECT_EQ(readLines(text), logged);

        TQRDoc back;
        load(back, base + ".txt", shown);
        std::vector<Frame> loaded;
        for (auto it = back.begin(); it != back.end(); ++it) {
            const TQRElement e = it.element();
            if (e.variant().content == MV_CANPACKET95)
                loaded.push_back(frameOf(e.data(), e.length(), (logged.front().ms + e.time()) % kDayMs));
        }
        EXPECT_EQ(loaded, logged);
    }
}

// One NMEA 2000 message: PGN, source, data and time of day in ms.
struct Message {
    uint32_t pgn;
    uint8_t source;
    Bytes data;
    uint64_t ms;
    bool operator==(const Message&) const = default;
};

void PrintTo(const Message& m, std::ostream* os)
{
    *os << "{PGN " << m.pgn << ", source " << int(m.source) << ", " << m.data.size() << " bytes, " << m.ms << " ms}";
}

// With the logged frames hidden, the reassembled messages go out as frames
// of their own; loaded back as a log, the lines give the same messages at
// the same times apart.
TEST_F(CanFrameAsciiReadBack, GivesTheReassembledMessagesAgain)
{
    using Velmora::Test::CanForm;
    const uint32_t hidden = ViewFilterFlags::ReassembledFastPackets;
    auto messagesOf = [](TQRDoc& doc, bool clock) {
        std::vector<Message> out;
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            const TQRElement e = it.element();
            N2KMsg m;
            if (!e.decodeN2k(m))
                continue;
            const uint64_t ms = clock ? (it.timestamp().value() / kMs) % kDayMs : e.time();
            out.push_back({m.pgn(), m.source, Bytes(m.data(), m.data() + m.length()), ms});
        }
        return out;
    };
    for (CanForm form : {CanForm::FrameTags, CanForm::SerialFrames, CanForm::AsciiLines}) {
        SCOPED_TRACE(static_cast<int>(form));
        const std::string original = dir.file("original.tqr");
        Velmora::Test::canRecording(form, Velmora::Test::someFileTime).save(original);
        TQRDoc source;
        load(source, original, hidden);
        source.selectTimeSource(1);
        const std::vector<Message> sent = messagesOf(source, true);
        ASSERT_FALSE(sent.empty());

        const std::string base = dir.file("messages");
        ASSERT_TRUE(CanFrameAsciiExport(base, source.begin(), source.end())
                        .exportDocument(std::make_shared<NullLogger>(), nullptr, {}));
        TQRDoc back;
        load(back, base + ".txt", hidden);
        std::vector<Message> received = messagesOf(back, false);
        for (Message& m : received)
            m.ms += sent.front().ms;
        EXPECT_EQ(received, sent);
    }
}
