/*
 * Tests MDT message decoding and the MDT_Container that assembles transfers. Helpers build raw
 * frames: a fourteen-byte response header followed by a start or end payload, or 0xC0 data-block
 * frames. Transfer decodes each frame and passes it to its container, while a Recorder logs every
 * observer event as text. A transfer begins with a start, which sets the expected total and
 * reserves storage within a byte budget. It then takes blocks written at their data index, is
 * checked on end, and is finally taken out as an MDT_Deserialiser that the caller owns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/Mdt.h"
#include "tests/support/Hex.h"

using TestSupport::hex;

using namespace Velmora;

namespace {

using Bytes = std::vector<uint8_t>;

// Points at the vector's bytes without copying, so the vector must outlive the view; an empty
// vector gives a null data pointer.
VelmBuf_s viewOf(Bytes& bytes)
{
    return VelmBuf_s{bytes.size(), bytes.size(), 0, bytes.empty() ? nullptr : bytes.data()};
}

// Appends v little-endian, lowest byte first, so 1000 becomes E8 03 00 00.
void putU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length byte counts every byte after the first two, so header plus payload is 2 + 12 +
// payload bytes long. Byte 0x2A reads back as model id 42 and bytes 01 02 03 04 as serial
// 0x04030201, as the start test checks.
Bytes responseHeader(uint8_t messageId, size_t payload)
{
    return {0xA9, static_cast<uint8_t>(12 + payload), messageId, 1, 0x2A, 0x00, 0x01, 0x02, 0x03, 0x04,
            0, 0, 0, 0};
}

// The start payload holds transfer id, channel, 200 as the frame limit, the four-byte total, bytes
// 0 and 16 (read back as a CRC size of 16), and the structure data. By default the structure data
// is just the four bytes read back as the sample set variant.
Bytes startFrame(uint8_t transferId, uint8_t channel, uint32_t total, const Bytes& structure = hex("00 10 00 00"))
{
    Bytes b = responseHeader(0x00, 9 + structure.size());
    b.insert(b.end(), {transferId, channel, 200});
    putU32(b, total);
    b.insert(b.end(), {0x00, 16});
    b.insert(b.end(), structure.begin(), structure.end());
    return b;
}

// The ten-byte end payload holds transfer id, channel, total and CRC, which gives the 24-byte
// frame the decoder requires.
Bytes endFrame(uint8_t transferId, uint8_t channel, uint32_t total, uint32_t crc = 0xDEADBEEF)
{
    Bytes b = responseHeader(0x01, 10);
    b.insert(b.end(), {transferId, channel});
    putU32(b, total);
    putU32(b, crc);
    return b;
}

// The length byte counts the six bytes of transfer id, channel and index plus the data, so a frame
// is data + 8 bytes long.
Bytes blockFrame(uint8_t transferId, uint8_t channel, uint32_t index, const Bytes& data)
{
    Bytes b = {0xC0, static_cast<uint8_t>(6 + data.size()), transferId, channel};
    putU32(b, index);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Logs each event as a string, so whole sequences can be compared, repeats and order included.
struct Recorder : IMDT_ContainerObserver {
    std::vector<std::string> events;
    void onTransferStatus(uint8_t id, int code) override
    {
        events.push_back("status " + std::to_string(id) + " " + std::to_string(code));
    }
    void onTransferStarted(uint8_t id) override { events.push_back("started " + std::to_string(id)); }
    void onTransferCompleted(uint8_t id) override { events.push_back("completed " + std::to_string(id)); }
};

// Feeds decoded messages to a container, as the MDT export does.
struct Transfer {
    MDT_Container container;
    Recorder recorder;

    explicit Transfer(uint64_t budget = MDT_Container::kDefaultMaxHeldBytes) : container(budget)
    {
        container.addObserver(&recorder);
    }
    // ASSERT_EQ inside a void helper returns only from the helper, so the test goes on after a
    // failed decode.
    void start(Bytes frame)
    {
        MdtStartOfTransfer s;
        ASSERT_EQ(decodeMdtStartOfTransfer(viewOf(frame), &s), 0);
        container.startTransfer(s);
    }
    int block(Bytes frame)
    {
        MdtDataBlock b;
        EXPECT_EQ(decodeMdtDataBlock(viewOf(frame), &b), 0);
        return container.addDataBlock(b);
    }
    int end(Bytes frame)
    {
        MdtEndOfTransfer e;
        const VelmBuf_s v = viewOf(frame);
        EXPECT_EQ(decodeMdtEndOfTransfer(&v, &e), 0);
        return container.endTransfer(e);
    }
    // takeTransfer hands over ownership, so the result is wrapped at once; a missing transfer, or
    // one without storage, yields an empty vector.
    Bytes data(uint8_t id)
    {
        MDT_Deserialiser* d = nullptr;
        container.takeTransfer(id, &d);
        std::unique_ptr<MDT_Deserialiser> owned(d);
        if (!owned || !owned->dataArray.data)
            return {};
        return Bytes(owned->dataArray.data, owned->dataArray.data + owned->dataArray.length);
    }
};

TEST(MdtDecode, StartOfTransferNeedsTheStructureVariantId)
{
    // With four structure bytes the frame is 14 + 9 + 4 = 27 bytes long, and the structure data
    // view starts at offset 23 inside the frame itself.
    Bytes frame = startFrame(7, 3, 1000);
    ASSERT_EQ(frame.size(), 27u);
    MdtStartOfTransfer s;
    ASSERT_EQ(decodeMdtStartOfTransfer(viewOf(frame), &s), 0);
    EXPECT_EQ(s.header.id, 0xA900u);
    EXPECT_EQ(s.header.modelId, 42u);
    EXPECT_EQ(s.header.serial, 0x04030201u);
    EXPECT_EQ(s.transferId, 7);
    EXPECT_EQ(s.channelId, 3);
    EXPECT_EQ(s.maxBytesPerFrame, 200);
    EXPECT_EQ(s.totalBytes, 1000u);
    EXPECT_EQ(s.crcSize, 16);
    EXPECT_EQ(s.structureData.length, 4u);
    EXPECT_EQ(s.structureData.data, frame.data() + 23);

    // Three structure bytes cannot hold the four-byte variant id, which counts as a length
    // mismatch rather than a foreign frame.
    Bytes short26 = startFrame(7, 3, 1000, hex("00 10 00"));
    EXPECT_EQ(decodeMdtStartOfTransfer(viewOf(short26), &s), ErrCode::JxcLengthMismatch);

    struct Refused {
        const char* what;
        Bytes frame;
    } refused[] = {
        {"13 bytes", hex("A9 0B 00 01 2A 00 01 02 03 04 00 00 00")},
        {"not a response command", [] { Bytes b = startFrame(1, 1, 1); b[0] = 0xA1; return b; }()},
        {"length byte past the end", [] { Bytes b = startFrame(1, 1, 1); b[1] = 26; return b; }()},
    };
    // Three frames are refused as not the expected response: one shorter than the fourteen-byte
    // header, one with a command other than 0xA9, and one whose length byte claims 28 bytes of a
    // 27-byte frame.
    for (Refused& r : refused)
        EXPECT_EQ(decodeMdtStartOfTransfer(viewOf(r.frame), &s), ErrCode::NotExpectedJxcResponse) << r.what;
}

TEST(MdtDecode, EndOfTransferIsExactly24Bytes)
{
    Bytes frame = endFrame(7, 3, 1000, 0x11223344);
    MdtEndOfTransfer e;
    VelmBuf_s v = viewOf(frame);
    ASSERT_EQ(decodeMdtEndOfTransfer(&v, &e), 0);
    EXPECT_EQ(e.transferId, 7);
    EXPECT_EQ(e.channelId, 3);
    EXPECT_EQ(e.totalBytes, 1000u);
    EXPECT_EQ(e.crc, 0x11223344u);

    // One byte short, with a length byte of 21 that matches: decoding still fails, totalBytes
    // keeps the value read and the CRC comes back as zero.
    Bytes cut(frame.begin(), frame.end() - 1);
    cut[1] = 21;
    v = viewOf(cut);
    EXPECT_EQ(decodeMdtEndOfTransfer(&v, &e), ErrCode::JxcLengthMismatch);
    EXPECT_EQ(e.crc, 0u);
    EXPECT_EQ(e.totalBytes, 1000u);

    // One byte too many fails as well, even with a consistent length byte of 23.
    Bytes longer = frame;
    longer.push_back(0);
    longer[1] = 23;
    v = viewOf(longer);
    EXPECT_EQ(decodeMdtEndOfTransfer(&v, &e), ErrCode::JxcLengthMismatch);
    EXPECT_EQ(decodeMdtEndOfTransfer(nullptr, &e), ErrCode::ProgrammingError);
    EXPECT_EQ(decodeMdtEndOfTransfer(&v, nullptr), ErrCode::ProgrammingError);
}

TEST(MdtDecode, DataBlockLengths)
{
    MdtDataBlock b;
    // 215 data bytes give a length byte of 221 and are accepted; 216 are refused below.
    Bytes full = blockFrame(2, 1, 0x01020304, Bytes(215, 0xAB));
    ASSERT_EQ(decodeMdtDataBlock(viewOf(full), &b), 0);
    EXPECT_EQ(b.transferId, 2);
    EXPECT_EQ(b.channelId, 1);
    EXPECT_EQ(b.dataIndex, 0x01020304u);
    EXPECT_EQ(b.data.length, 215u);

    Bytes empty = blockFrame(2, 1, 5, {});
    ASSERT_EQ(decodeMdtDataBlock(viewOf(empty), &b), 0);
    EXPECT_EQ(b.data.length, 0u);

    Bytes over = blockFrame(2, 1, 0, Bytes(216, 0xAB));
    EXPECT_EQ(decodeMdtDataBlock(viewOf(over), &b), ErrCode::JxcLengthMismatch);

    // A block that ends inside its header carries no usable index.
    Bytes headerOnly = hex("C0 05 02 01 00 00 00");
    // The length byte 5 is below the six header bytes, so this is a length mismatch, and the data
    // view stays empty.
    EXPECT_EQ(decodeMdtDataBlock(viewOf(headerOnly), &b), ErrCode::JxcLengthMismatch);
    EXPECT_EQ(b.data.length, 0u);

    // Three frames are not the expected response: a lone command byte, a command other than 0xC0,
    // and a length byte promising one byte more than is present.
    Bytes one = hex("C0");
    EXPECT_EQ(decodeMdtDataBlock(viewOf(one), &b), ErrCode::NotExpectedJxcResponse);
    Bytes wrongCommand = blockFrame(2, 1, 0, {1});
    wrongCommand[0] = 0x30;
    EXPECT_EQ(decodeMdtDataBlock(viewOf(wrongCommand), &b), ErrCode::NotExpectedJxcResponse);
    Bytes cutShort = blockFrame(2, 1, 0, {1, 2});
    cutShort.pop_back();
    EXPECT_EQ(decodeMdtDataBlock(viewOf(cutShort), &b), ErrCode::NotExpectedJxcResponse);
}

TEST(ByteReader, ReadsStopAtTheEnd)
{
    // Reads are little-endian. A read that runs past the end fills the missing high bytes with
    // zero, sets OutOfRange and leaves the position at the end, and later reads return 0.
    Bytes bytes = hex("01 02 03");
    const VelmBuf_s buf = viewOf(bytes);
    ByteReader r(&buf);
    EXPECT_EQ(r.readU16(), 0x0201);
    EXPECT_EQ(r.error(), 0);
    EXPECT_EQ(r.readU16(), 0x0003); // one byte left
    EXPECT_EQ(r.error(), ErrCode::OutOfRange);
    EXPECT_EQ(r.position(), 3u);
    EXPECT_EQ(r.readU8(), 0);

    // clear() resets the error and rewinds to the start, since the next four-byte read begins
    // again at 01.
    r.clear();
    EXPECT_EQ(r.error(), 0);
    EXPECT_EQ(r.readU32(), 0x030201u);
    EXPECT_EQ(r.error(), ErrCode::OutOfRange);

    // A start position beyond the buffer is clamped to its size.
    ByteReader clamped(&buf, 10);
    EXPECT_EQ(clamped.position(), 3u);
    ByteReader fromOne(&buf, 1);
    EXPECT_EQ(fromOne.readU16(), 0x0302);
    EXPECT_EQ(fromOne.error(), 0);
    EXPECT_EQ(fromOne.readU32Checked(), 0u);
    EXPECT_EQ(fromOne.error(), ErrCode::OutOfRange);

    ByteReader none(nullptr);
    EXPECT_EQ(none.readU8(), 0);
    EXPECT_EQ(none.error(), ErrCode::OutOfRange);
}

TEST(MdtContainer, BlocksInAnyOrderCompleteATransfer)
{
    // Blocks land at their data index, so the later half may arrive first. The end succeeds
    // because ten bytes arrived for a total of ten, and taking the transfer leaves the container
    // empty.
    Transfer t;
    t.start(startFrame(1, 4, 10));
    EXPECT_EQ(t.block(blockFrame(1, 4, 5, hex("05 06 07 08 09"))), 0);
    EXPECT_EQ(t.block(blockFrame(1, 4, 0, hex("00 01 02 03 04"))), 0);
    EXPECT_EQ(t.end(endFrame(1, 4, 10)), 0);
    EXPECT_EQ(t.recorder.events, (std::vector<std::string>{"started 1", "completed 1"}));
    EXPECT_EQ(t.data(1), hex("00 01 02 03 04 05 06 07 08 09"));
    EXPECT_EQ(t.container.transferCount(), 0u);
}

TEST(MdtContainer, FaultyTransfersEndWithTheirStatuses)
{
    struct Step {
        bool end;
        Bytes frame;
        int code;
    };
    // Each case starts transfer 1 on channel 4 with the given total, runs its steps while checking
    // each return code, and then compares the logged events and the taken data. Storage starts
    // filled with 0xFF, so unwritten bytes show as FF. Each failing block or end logs one status
    // under the transfer id it names, even an id that was never started.
    struct Case {
        const char* what;
        uint32_t total;
        std::vector<Step> steps;
        std::vector<std::string> events;
        Bytes data; // the data array after the last step
    } cases[] = {
        {"a missing block leaves 0xFF and a short count", 6,
         {{false, blockFrame(1, 4, 0, hex("01 02 03")), 0}, {true, endFrame(1, 4, 6), ErrCode::BadTransferredDataSize}},
         {"started 1", "status 1 -2599"},
         hex("01 02 03 FF FF FF")},
        {"a repeated block is counted twice", 6,
         {{false, blockFrame(1, 4, 0, hex("01 02 03")), 0},
          {false, blockFrame(1, 4, 3, hex("04 05 06")), 0},
          {false, blockFrame(1, 4, 3, hex("04 05 06")), 0},
          {true, endFrame(1, 4, 6), ErrCode::BadTransferredDataSize}},
         {"started 1", "status 1 -2599"},
         hex("01 02 03 04 05 06")},
        {"overlapping blocks: the later bytes win", 6,
         {{false, blockFrame(1, 4, 0, hex("01 02 03 04")), 0},
          {false, blockFrame(1, 4, 2, hex("33 44 55 66")), 0},
          {true, endFrame(1, 4, 6), ErrCode::BadTransferredDataSize}},
         {"started 1", "status 1 -2599"},
         hex("01 02 33 44 55 66")},
        {"a block past the end keeps what fits", 6,
         {{false, blockFrame(1, 4, 4, hex("05 06 07 08")), ErrCode::OutOfRange},
          {false, blockFrame(1, 4, 0, hex("01 02")), 0},
          {true, endFrame(1, 4, 6), 0}},
         {"started 1", "status 1 -1396", "completed 1"},
         hex("01 02 FF FF 05 06")},
        {"a block far out of range stores nothing", 6,
         {{false, blockFrame(1, 4, 0xFFFFFFF0u, hex("05 06")), ErrCode::OutOfRange},
          {true, endFrame(1, 4, 6), ErrCode::BadTransferredDataSize}},
         {"started 1", "status 1 -1396", "status 1 -2599"},
         hex("FF FF FF FF FF FF")},
        {"an unknown transfer id changes nothing", 2,
         {{false, blockFrame(9, 4, 0, hex("01 02")), ErrCode::TransferIdMismatch},
          {true, endFrame(9, 4, 2), ErrCode::TransferIdMismatch}},
         {"started 1", "status 9 -2596", "status 9 -2596"},
         hex("FF FF")},
        {"another channel is refused", 2,
         {{false, blockFrame(1, 5, 0, hex("01 02")), ErrCode::ChannelIdMismatch},
          {true, endFrame(1, 5, 2), ErrCode::ChannelIdMismatch}},
         {"started 1", "status 1 -2597", "status 1 -2597"},
         hex("FF FF")},
        {"an end total other than the size", 2,
         {{false, blockFrame(1, 4, 0, hex("01 02")), 0}, {true, endFrame(1, 4, 3), ErrCode::BadEotMdtDataSize}},
         {"started 1", "status 1 -2594"},
         hex("01 02")},
        {"no total: no storage", 0,
         {{false, blockFrame(1, 4, 0, hex("01")), ErrCode::BufferFull},
          {false, blockFrame(1, 4, 0, {}), 0},
          {true, endFrame(1, 4, 0), ErrCode::BadTransferredDataSize}},
         {"started 1", "status 1 -1398", "status 1 -2599"},
         {}},
        {"no total and no blocks completes", 0,
         {{true, endFrame(1, 4, 0), 0}},
         {"started 1", "completed 1"},
         {}},
    };
    // The end is judged by the sum of block lengths, not by the distinct bytes held. A repeated
    // three-byte block makes nine of six and overlapping four-byte blocks make eight of six, so
    // both ends fail. A block cut at the end still counts in full, so 4 + 2 completes a total of
    // six with bytes 2 and 3 left at FF.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transfer t;
        t.start(startFrame(1, 4, c.total));
        for (const Step& s : c.steps)
            EXPECT_EQ(s.end ? t.end(s.frame) : t.block(s.frame), s.code);
        EXPECT_EQ(t.recorder.events, c.events);
        EXPECT_EQ(t.data(1), c.data);
    }
}

TEST(MdtContainer, ARepeatedStartBeginsTheTransferAgain)
{
    Transfer t;
    t.start(startFrame(1, 4, 4));
    EXPECT_EQ(t.block(blockFrame(1, 4, 0, hex("01 02 03 04"))), 0);
    // A second start for the same id replaces channel, total and bytes. Old channel 4 is now
    // refused, and the end fails with two of three bytes received, yet the transfer is still
    // marked ended.
    t.start(startFrame(1, 6, 3));
    EXPECT_EQ(t.block(blockFrame(1, 4, 0, hex("01"))), ErrCode::ChannelIdMismatch);
    EXPECT_EQ(t.block(blockFrame(1, 6, 1, hex("0A 0B"))), 0);
    EXPECT_EQ(t.end(endFrame(1, 6, 3)), ErrCode::BadTransferredDataSize);

    MDT_Deserialiser* d = nullptr;
    t.container.takeTransfer(1, &d);
    std::unique_ptr<MDT_Deserialiser> owned(d);
    ASSERT_TRUE(owned);
    EXPECT_TRUE(owned->ended);
    EXPECT_EQ(owned->bytesReceived, 2u);
    EXPECT_EQ(owned->channelId, 6);
    EXPECT_EQ(owned->totalBytes, 3u);
    EXPECT_EQ(Bytes(owned->dataArray.data, owned->dataArray.data + owned->dataArray.length), hex("FF 0A 0B"));
    EXPECT_EQ(t.recorder.events,
              (std::vector<std::string>{"started 1", "started 1", "status 1 -2597", "status 1 -2599"}));
}

TEST(MdtContainer, SizesBeyondTheBudgetGetNoStorage)
{
    Transfer t(100);
    // A corrupt start asking for 4 GiB allocates nothing.
    t.start(startFrame(1, 4, 0xFFFFFFFFu));
    EXPECT_EQ(t.container.heldBytes(), 0u);
    // This start logs a status right after its started event, so transfer 1 shows two equal
    // statuses, one from the start and one from the refused block, before the end fails.
    EXPECT_EQ(t.block(blockFrame(1, 4, 0, hex("01 02"))), ErrCode::BufferFull);
    EXPECT_EQ(t.end(endFrame(1, 4, 0xFFFFFFFFu)), ErrCode::BadTransferredDataSize);

    // The budget covers every transfer held at once.
    t.start(startFrame(2, 4, 60));
    EXPECT_EQ(t.container.heldBytes(), 60u);
    t.start(startFrame(3, 4, 60));
    // 60 + 60 would exceed 100, so transfer 3 is held without storage and heldBytes stays 60.
    EXPECT_EQ(t.container.heldBytes(), 60u);
    EXPECT_EQ(t.block(blockFrame(3, 4, 0, hex("01"))), ErrCode::BufferFull);
    // Restarting a transfer gives back its own storage first.
    t.start(startFrame(2, 4, 100));
    // Restarting transfer 2 first returns its 60 bytes, so the new 100 fits the budget exactly.
    EXPECT_EQ(t.container.heldBytes(), 100u);
    // A transfer taken out no longer counts.
    EXPECT_EQ(t.data(2).size(), 100u);
    t.start(startFrame(3, 4, 60));
    // Taking transfer 2 out dropped its 100 bytes, so 60 bytes for transfer 3 now fit.
    EXPECT_EQ(t.container.heldBytes(), 60u);

    EXPECT_EQ(t.recorder.events,
              (std::vector<std::string>{"started 1", "status 1 -1398", "status 1 -1398", "status 1 -2599",
                                        "started 2", "started 3", "status 3 -1398", "status 3 -1398",
                                        "started 2", "started 3"}));
}

TEST(MdtContainer, ObserversHearEveryEventInTheOrderAdded)
{
    // An observer added twice is called twice per event, and one removeObserver drops both of its
    // entries: a stops at two events while b keeps hearing.
    MDT_Container c;
    Recorder a, b;
    EXPECT_TRUE(c.addObserver(&a));
    EXPECT_TRUE(c.addObserver(&b));
    EXPECT_TRUE(c.addObserver(&a));
    MdtDataBlock block;
    block.transferId = 3;
    EXPECT_EQ(c.addDataBlock(block), ErrCode::TransferIdMismatch);
    EXPECT_EQ(a.events, (std::vector<std::string>{"status 3 -2596", "status 3 -2596"}));
    EXPECT_EQ(b.events, (std::vector<std::string>{"status 3 -2596"}));

    EXPECT_TRUE(c.removeObserver(&a));
    EXPECT_EQ(c.addDataBlock(block), ErrCode::TransferIdMismatch);
    EXPECT_EQ(a.events.size(), 2u);
    EXPECT_EQ(b.events.size(), 2u);
}

// Like the sample export: the observer takes the finished transfer out of the
// container while it is being told of it.
TEST(MdtContainer, AnObserverMayTakeTheTransferItIsToldOf)
{
    struct Taker : IMDT_ContainerObserver {
        MDT_Container* container = nullptr;
        std::unique_ptr<MDT_Deserialiser> taken;
        void onTransferStatus(uint8_t, int) override {}
        void onTransferStarted(uint8_t) override {}
        // Takes the finished transfer out and unregisters itself while the container is still
        // notifying.
        void onTransferCompleted(uint8_t id) override
        {
            MDT_Deserialiser* d = nullptr;
            container->takeTransfer(id, &d);
            taken.reset(d);
            container->removeObserver(this);
        }
    } taker;
    // The recorder, already added by Transfer, is added again after the taker, so the list is
    // recorder, taker, recorder and each event reaches the recorder twice.
    Transfer t;
    taker.container = &t.container;
    t.container.addObserver(&taker);
    t.container.addObserver(&t.recorder);
    t.start(startFrame(1, 4, 2));
    EXPECT_EQ(t.block(blockFrame(1, 4, 0, hex("01 02"))), 0);
    EXPECT_EQ(t.end(endFrame(1, 4, 2)), 0);
    ASSERT_TRUE(taker.taken);
    EXPECT_EQ(taker.taken->dataArray.data[1], 0x02);
    EXPECT_EQ(t.container.transferCount(), 0u);
    // Every observer listed when the event began still hears of it.
    EXPECT_EQ(t.recorder.events, (std::vector<std::string>{"started 1", "started 1", "completed 1", "completed 1"}));
    // A non-null starting value shows that takeTransfer on an absent id writes null rather than
    // leaving the pointer alone.
    MDT_Deserialiser* none = reinterpret_cast<MDT_Deserialiser*>(1);
    t.container.takeTransfer(1, &none);
    EXPECT_EQ(none, nullptr);
}

TEST(MdtDeserialiser, SampleHeaderNeedsItsFortyBytes)
{
    Bytes structure = hex("00 10 00 00");
    Bytes header = hex("10 27 00 00 00 00 00 00"   // start time 10000
                       "E8 03 00 00"               // samples total 1000
                       "64 00 00 00"               // sample period 100
                       "D2 04 00 00"               // range min 1234
                       "2E FB FF FF"               // range max -1234
                       "00 00 00 00"
                       "01 FD 10 0C 04 00 02 01"   // units, exponent -3, 16, 12, channel 4, adc 0, mux 2, ifeed 1
                       "00 00 00 00");
    // The forty header bytes follow the four-byte variant id, making structure data of 44 bytes.
    structure.insert(structure.end(), header.begin(), header.end());
    Transfer t;
    t.start(startFrame(1, 4, 8, structure));
    MDT_Deserialiser* d = nullptr;
    t.container.takeTransfer(1, &d);
    std::unique_ptr<MDT_Deserialiser> owned(d);
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->structureVariant(), kMdtSampleSetVariant);
    const MdtSampleHeader* h = owned->sampleHeader();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->startTime(), 10000u);
    EXPECT_EQ(h->samplesTotal(), 1000u);
    EXPECT_EQ(h->samplePeriod(), 100u);
    EXPECT_EQ(h->rangeMin(), 1234);
    EXPECT_EQ(h->rangeMax(), -1234);
    EXPECT_EQ(h->rangeUnits(), 1);
    EXPECT_EQ(h->rangeExponent(), -3);
    EXPECT_EQ(h->dataBitSize(), 16);
    EXPECT_EQ(h->sampleBitSize(), 12);
    EXPECT_EQ(h->channelId(), 4);
    EXPECT_EQ(h->hwAdcId(), 0);
    EXPECT_EQ(h->hwMuxId(), 2);
    EXPECT_EQ(h->ifeed(), 1);
    const MdtSampleHeader copy(*h);
    EXPECT_EQ(copy.samplesTotal(), 1000u);

    // Structure data of the variant id alone, or one byte short of a header.
    for (size_t size : {4u, 43u}) {
        Bytes shortStructure(structure.begin(), structure.begin() + size);
        Transfer s;
        s.start(startFrame(1, 4, 8, shortStructure));
        MDT_Deserialiser* sd = nullptr;
        s.container.takeTransfer(1, &sd);
        std::unique_ptr<MDT_Deserialiser> so(sd);
        EXPECT_EQ(so->structureVariant(), kMdtSampleSetVariant);
        EXPECT_EQ(so->sampleHeader(), nullptr) << size;
    }
}

TEST(MdtChannels, ZnqChannelNames)
{
    const char* const names[] = {
        "VIN",       "VTEMP",     "VREF",      "SPARE",     "TACH1",     "TACH2",     "ALARM1",
        "ALARM2",    "ALARM3",    "ALARM4",    "AUX1",      "AUX2",      "MUXI_0V0",  "MUXI_3V3",
        "MUXI_1",    "MUXI_2",    "MUXI_3",    "MUXI_4",    "MUXI_5",    "MUXI_6",    "MUXV_0V0",
        "MUXV_3V3",  "MUXV_1",    "MUXV_2",    "MUXV_3",    "MUXV_4",    "MUXV_5",    "MUXV_6",
    };
    // Indices 0 to 27 give the listed name with the ChannelsZNQ1::CHAN_ prefix.
    for (unsigned i = 0; i < std::size(names); ++i)
        EXPECT_EQ(std::string(channelZNQ1Name(i)), std::string("ChannelsZNQ1::CHAN_") + names[i]) << i;
    // Any index from 28 up, the largest uint32_t included, gives the same error text.
    EXPECT_STREQ(channelZNQ1Name(28), "Error-unexpected znq channel!");
    EXPECT_STREQ(channelZNQ1Name(0xFFFFFFFFu), "Error-unexpected znq channel!");
}

} // namespace
