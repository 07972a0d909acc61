// libFuzzer target: gateway messages decoded against the message library, and
// mass data transfers reassembled, from outside bytes. The input is a series
// of records [selector, length, bytes]: a selector below the library's size
// wraps the bytes as the payload of that entry's message (so the field
// decoders of every entry are reached), any other selector takes the bytes as
// a whole message. Every message is decoded field by field and also offered
// to the MDT decoders and a container. Any crash, sanitizer report, leak or
// memory use beyond the container's budget is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "protocol/core/VelmBuf.h"
#include "protocol/ktf/KTFMsg.h"
#include "protocol/ktf/LibKtfMsg.h"
#include "protocol/ktf/Mdt.h"

using namespace Velmora;

namespace {

// Reads what an MDT export would read of a finished transfer.
struct Consumer : IMDT_ContainerObserver {
    MDT_Container* container = nullptr;
    size_t sink = 0;

    void onTransferStatus(uint8_t, int code) override { sink += static_cast<size_t>(-code); }
    void onTransferStarted(uint8_t) override {}
    void onTransferCompleted(uint8_t id) override
    {
        MDT_Deserialiser* raw = nullptr;
        container->takeTransfer(id, &raw);
        std::unique_ptr<MDT_Deserialiser> d(raw);
        if (!d)
            return;
        sink += d->structureVariant();
        if (const MdtSampleHeader* h = d->sampleHeader()) {
            ByteReader reader(&d->dataArray);
            for (uint32_t i = 0; i < h->samplesTotal() && i < 1000; ++i)
                sink += h->dataBitSize() == 8 ? reader.readU8() : reader.readU32();
            sink += static_cast<size_t>(reader.error());
        }
    }
};

std::vector<uint8_t> entryFrame(const LibKtfMsg_s& entry, const uint8_t* payload, size_t n)
{
    std::vector<uint8_t> frame;
    if (entry.kind == KtfMsgKind::Command) {
        frame = {static_cast<uint8_t>(entry.command), static_cast<uint8_t>(1 + n),
                 static_cast<uint8_t>(entry.messageIdByte)};
    } else if (entry.command >= 0xA0 && entry.command <= 0xA9) {
        frame = {static_cast<uint8_t>(entry.command), static_cast<uint8_t>(12 + n),
                 static_cast<uint8_t>(entry.messageIdByte), static_cast<uint8_t>(entry.part),
                 0x06, 0x00, 1, 2, 3, 4, 0, 0, 0, 0};
    } else {
        frame = {static_cast<uint8_t>(entry.command), static_cast<uint8_t>(n)};
    }
    frame.insert(frame.end(), payload, payload + n);
    return frame;
}

void decodeMessage(const std::vector<uint8_t>& bytes, MDT_Container& container, size_t& sink)
{
    // An allocation of exactly the message's size, so that a read past it is
    // caught.
    const VelmBuf frame(bytes.data(), bytes.size(), bytes.size());
    const KTFMsg m(frame);
    sink += m.title().size() + m.name().size() + m.longName().size() + m.deviceText().size();
    sink += m.payloadLength() + m.payloadByte(0) + m.errorCode();
    for (uint64_t i = 0, n = m.fieldCount(); i < n; ++i) {
        const KtfField* f = m.field(i);
        sink += f->numberText().size() + f->name().size() + f->valueText().size();
    }
    const KTFMsg copy(m);
    sink += copy.fieldCount();

    const VelmBuf_s* rec = frame.record();
    MdtStartOfTransfer s;
    if (decodeMdtStartOfTransfer(*rec, &s) == 0)
        container.startTransfer(s);
    MdtDataBlock b;
    if (decodeMdtDataBlock(*rec, &b) == 0)
        container.addDataBlock(b);
    MdtEndOfTransfer e;
    if (decodeMdtEndOfTransfer(rec, &e) == 0)
        container.endTransfer(e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Held transfer data may not outgrow a small multiple of the input.
    MDT_Container container(4 * size + 4096);
    Consumer consumer;
    consumer.container = &container;
    container.addObserver(&consumer);
    size_t sink = 0;

    size_t pos = 0;
    while (pos + 2 <= size) {
        const uint8_t selector = data[pos];
        const size_t n = std::min<size_t>(data[pos + 1], size - pos - 2);
        const uint8_t* bytes = data + pos + 2;
        pos += 2 + n;
        if (selector < libKtfMsgTableSize)
            decodeMessage(entryFrame(libKtfMsgTable[selector], bytes, n), container, sink);
        else
            decodeMessage(std::vector<uint8_t>(bytes, bytes + n), container, sink);
        if (container.heldBytes() > container.maxHeldBytes())
            std::abort();
    }
    container.removeObserver(&consumer);
    // Keeps the texts from being optimised away.
    [[maybe_unused]] static volatile size_t keep;
    keep = sink + consumer.sink;
    return 0;
}
