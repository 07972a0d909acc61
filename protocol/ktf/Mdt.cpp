/*
 * Decodes the three mass data transfer messages into plain structs and reassembles transfers from
 * them. A start message makes MDT_Container create or reuse an MDT_Deserialiser for its transfer
 * id. Within the container's byte budget, that deserialiser gets a data array filled with 0xFF.
 * Data blocks are copied into the array at their data index, and an end message checks the byte
 * counts before observers hear of completion. Observers are called synchronously, and takeTransfer
 * hands a deserialiser to the caller and forgets its id.
 */
#include "protocol/ktf/Mdt.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "protocol/core/ByteRead.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/core/KtfCommand.h"

namespace Velmora {

using namespace ByteRead;

namespace {

// Bytes 0 to 13 are the JXC response header and 14 to 22 the transfer fields, so the structure
// data begins at 23.
constexpr size_t kStartFieldsEnd = 23;   // first byte of the structure data
constexpr size_t kMinStartLength = 27;   // with the structure variant id
// The 14 header bytes, the transfer and channel ids, the u32 total and the u32 CRC add up to 24.
constexpr size_t kEndLength = 24;
// The command, length, transfer id and channel id bytes and the u32 data index.
constexpr size_t kBlockHeaderLength = 8;

// The NMEA 2000 carriers and CAN packets, the JXC commands and responses up to
// MDT control, the data blocks, file transfers and reassembled messages.
bool isMdtCarrierCommand(uint8_t command)
{
    namespace K = Velmora::KtfCommand;
    // The ranges rely on the numeric order of the KtfCommand values.
    return (command >= K::N2kWithSource && command <= K::CanPacket96) ||
           (command >= K::JxcResponse && command <= K::MdtControl) || command == K::MdtDataBlock ||
           command == K::FileTransfer || command == K::N2kReassembled;
}

// A view of `n` bytes of `buf` from `offset`; empty when there are none.
VelmBufView viewOf(VelmBufView buf, size_t offset, size_t n)
{
    // Both callers pass n as the present length minus offset, so the view never runs past the
    // message.
    if (n == 0)
        return VelmBufView{};
    return VelmBufView{buf.data + offset, n};
}

} // namespace

// The header and transfer fields are read before the length test, so on JxcLengthMismatch out
// still holds them, with an empty structure view.
int decodeMdtStartOfTransfer(VelmBufView buf, MdtStartOfTransfer* out)
{
    if (out == nullptr)
        return ErrCode::ProgrammingError;
    if (!isJxcResponse(buf))
        return ErrCode::NotExpectedJxcResponse;
    decodeJxcResponseHeader(buf, out->header);
    out->transferId = byteAt(buf, 14);
    out->channelId = byteAt(buf, 15);
    out->maxBytesPerFrame = byteAt(buf, 16);
    out->totalBytes = u32At(buf, 17);
    out->defaultValue = byteAt(buf, 21);
    out->crcSize = byteAt(buf, 22);
    const size_t n = presentLength(buf);
    if (n < kMinStartLength) {
        out->structureData = VelmBufView{};
        return ErrCode::JxcLengthMismatch;
    }
    // Example: a 67-byte message gives 44 bytes of structure data, which is the 4-byte variant id
    // and the 40-byte sample header.
    out->structureData = viewOf(buf, kStartFieldsEnd, n - kStartFieldsEnd);
    return 0;
}

int decodeMdtDataBlock(VelmBufView buf, MdtDataBlock* out)
{
    if (out == nullptr)
        return ErrCode::ProgrammingError;
    const size_t n = presentLength(buf);
    // At least two bytes must be present before the command byte is looked at.
    if (n < 2 || !isMdtCarrierCommand(buf.data[0]) || !isWholeKtfMessage(buf))
        return ErrCode::NotExpectedJxcResponse;
    out->transferId = byteAt(buf, 2);
    out->channelId = byteAt(buf, 3);
    out->dataIndex = u32At(buf, 4);
    out->data = VelmBufView{};
    // A block that ends inside its header has no trustworthy data index.
    if (n < kBlockHeaderLength || n - kBlockHeaderLength > kMdtMaxBlockData)
        return ErrCode::JxcLengthMismatch;
    // Example: a 223-byte block carries 215 data bytes, the most allowed, while a 224-byte block
    // is rejected.
    out->data = viewOf(buf, kBlockHeaderLength, n - kBlockHeaderLength);
    return 0;
}

// Unlike the other two decoders, this one takes a buffer record. It fills every field before
// reporting a length mismatch.
int decodeMdtEndOfTransfer(const VelmBuf_s* buf, MdtEndOfTransfer* out)
{
    if (buf == nullptr || out == nullptr)
        return ErrCode::ProgrammingError;
    if (!isJxcResponse(*buf))
        return ErrCode::NotExpectedJxcResponse;
    decodeJxcResponseHeader(*buf, out->header);
    const size_t n = presentLength(*buf);
    out->transferId = byteAt(*buf, 14);
    out->channelId = byteAt(*buf, 15);
    out->totalBytes = u32At(*buf, 16);
    // The CRC in bytes 20 to 23 is read only when all four bytes are present.
    out->crc = n >= kEndLength ? u32At(*buf, 20) : 0;
    return n == kEndLength ? 0 : ErrCode::JxcLengthMismatch;
}

// ---- ByteReader ----

ByteReader::ByteReader(const VelmBuf_s* buffer) : buffer_(buffer) {}

// length() reads buffer_. Since buffer_ is declared before position_, it is already set when the
// clamp runs.
ByteReader::ByteReader(const VelmBuf_s* buffer, size_t start) : buffer_(buffer), position_(std::min(start, length()))
{
}

size_t ByteReader::length() const
{
    return buffer_ ? presentLength(*buffer_) : 0;
}

void ByteReader::clear()
{
    position_ = 0;
    error_ = 0;
}

uint64_t ByteReader::read(unsigned count)
{
    // position_ starts clamped and each read advances it by at most what is left, so the
    // subtraction stays non-negative.
    const size_t left = length() - position_;
    // Example: with 3 bytes left, readU32 returns those 3 bytes in its low bytes, moves to the end
    // and sets OutOfRange; later reads return 0.
    const unsigned n = left < count ? static_cast<unsigned>(left) : count;
    const uint64_t v = n ? readLittleEndian(buffer_->data + position_, n) : 0;
    position_ += n;
    // The error stays set until clear(); a later full read does not reset it.
    if (n < count)
        error_ = ErrCode::OutOfRange;
    return v;
}

uint8_t ByteReader::readU8()
{
    return static_cast<uint8_t>(read(1));
}

uint16_t ByteReader::readU16()
{
    return static_cast<uint16_t>(read(2));
}

uint32_t ByteReader::readU32()
{
    return static_cast<uint32_t>(read(4));
}

// ---- MdtSampleHeader ----

MdtSampleHeader::MdtSampleHeader(const uint8_t* from)
{
    // from must point at 40 readable bytes.
    std::memcpy(bytes, from, kSize);
}

uint64_t MdtSampleHeader::startTime() const { return readU64LE(bytes, 0); }
uint32_t MdtSampleHeader::samplesTotal() const { return readU32LE(bytes, 8); }
uint32_t MdtSampleHeader::samplePeriod() const { return readU32LE(bytes, 12); }
int32_t MdtSampleHeader::rangeMin() const { return static_cast<int32_t>(readU32LE(bytes, 16)); }
int32_t MdtSampleHeader::rangeMax() const { return static_cast<int32_t>(readU32LE(bytes, 20)); }
uint8_t MdtSampleHeader::rangeUnits() const { return bytes[28]; }
int8_t MdtSampleHeader::rangeExponent() const { return static_cast<int8_t>(bytes[29]); }
uint8_t MdtSampleHeader::dataBitSize() const { return bytes[30]; }
uint8_t MdtSampleHeader::sampleBitSize() const { return bytes[31]; }
uint8_t MdtSampleHeader::channelId() const { return bytes[32]; }
uint8_t MdtSampleHeader::hwAdcId() const { return bytes[33]; }
uint8_t MdtSampleHeader::hwMuxId() const { return bytes[34]; }
uint8_t MdtSampleHeader::ifeed() const { return bytes[35]; }

// ---- MDT_Deserialiser ----

MDT_Deserialiser::MDT_Deserialiser() = default;

MDT_Deserialiser::~MDT_Deserialiser()
{
    freeData();
}

void MDT_Deserialiser::freeData()
{
    velmBufFree(&dataArray);
}

void MDT_Deserialiser::start(const MdtStartOfTransfer& s, bool storageAllowed)
{
    // The previous array is released first, so restarting an id does not keep the old data.
    freeData();
    ended = false;
    bytesReceived = 0;
    header = s.header;
    transferId = s.transferId;
    channelId = s.channelId;
    maxBytesPerFrame = s.maxBytesPerFrame;
    totalBytes = s.totalBytes;
    defaultValue = s.defaultValue;
    crcSize = s.crcSize;
    // A view with a null data pointer counts as empty, whatever its length.
    const size_t n = s.structureData.data ? s.structureData.length : 0;
    structureData = n ? Velmora::VelmBuf(s.structureData.data, n, n) : Velmora::VelmBuf();
    // The variant id plus the 40-byte header needs 44 bytes of structure data; the variant id
    // itself is not compared with 4096.
    hasSampleHeader_ = n >= 4 + MdtSampleHeader::kSize;
    sampleHeader_ = hasSampleHeader_ ? MdtSampleHeader(structureData.data() + 4) : MdtSampleHeader();
    // Bytes never received read as 0xFF; the default value is kept but not used.
    if (storageAllowed)
        velmBufInitFilled(&dataArray, 0xFF, totalBytes);
}

const MdtSampleHeader* MDT_Deserialiser::sampleHeader() const
{
    return hasSampleHeader_ ? &sampleHeader_ : nullptr;
}

uint32_t MDT_Deserialiser::structureVariant() const
{
    return u32At(*structureData.record(), 0);
}

// ---- MDT_Container ----

MDT_Container::MDT_Container(uint64_t maxHeldBytes) : maxHeldBytes_(maxHeldBytes) {}

MDT_Container::~MDT_Container() = default;

bool MDT_Container::addObserver(IMDT_ContainerObserver* observer)
{
    // Duplicates are not checked, so an observer added twice is called twice for each event.
    observers_.push_back(observer);
    return true;
}

bool MDT_Container::removeObserver(IMDT_ContainerObserver* observer)
{
    std::erase(observers_, observer);
    return true;
}

uint64_t MDT_Container::heldBytes() const
{
    // Sums the arrays of all transfers held, ended or not, until they are taken; a transfer
    // without storage adds 0.
    uint64_t total = 0;
    for (const auto& [id, transfer] : transfers_)
        total += transfer->dataArray.data ? transfer->dataArray.length : 0;
    return total;
}

void MDT_Container::reportStatus(uint8_t transferId, int code)
{
    // A copy: an observer may remove itself or take the transfer meanwhile.
    const std::vector<IMDT_ContainerObserver*> observers = observers_;
    for (IMDT_ContainerObserver* o : observers)
        o->onTransferStatus(transferId, code);
}

void MDT_Container::startTransfer(const MdtStartOfTransfer& s)
{
    // For a new id, operator[] creates an empty slot. An existing transfer is restarted in place,
    // so a repeated id replaces earlier data even if that transfer is unfinished.
    auto& slot = transfers_[s.transferId];
    // The old array is freed before the budget test so that it does not count against its own
    // replacement.
    if (slot)
        slot->freeData();
    else
        slot = std::make_unique<MDT_Deserialiser>();
    // A size read from the log is honoured only within the budget, so a
    // corrupt start message cannot claim gigabytes.
    const bool allowed = heldBytes() + s.totalBytes <= maxHeldBytes_;
    slot->start(s, allowed);
    // A 0-byte transfer has no array either, but it is not reported as a storage failure.
    const bool noStorage = s.totalBytes != 0 && slot->dataArray.data == nullptr;

    // Copied for the same reason as in reportStatus.
    const std::vector<IMDT_ContainerObserver*> observers = observers_;
    for (IMDT_ContainerObserver* o : observers)
        o->onTransferStarted(s.transferId);
    // BufferFull follows onTransferStarted, so observers already know the id.
    if (noStorage)
        reportStatus(s.transferId, ErrCode::BufferFull);
}

MDT_Deserialiser* MDT_Container::checkedTransfer(uint8_t transferId, uint8_t channelId, int& code)
{
    const auto it = transfers_.find(transferId);
    // The id is tested before the channel; the ended flag is not consulted here.
    code = it == transfers_.end()                 ? ErrCode::TransferIdMismatch
           : it->second->channelId != channelId ? ErrCode::ChannelIdMismatch
                                                  : 0;
    if (code != 0) {
        reportStatus(transferId, code);
        return nullptr;
    }
    return it->second.get();
}

int MDT_Container::addDataBlock(const MdtDataBlock& b)
{
    int code = 0;
    MDT_Deserialiser* t = checkedTransfer(b.transferId, b.channelId, code);
    if (t == nullptr)
        return code;
    const size_t n = b.data.data ? b.data.length : 0;
    VelmBuf_s& array = t->dataArray;
    if (n != 0) {
        // A zero capacity is also taken as no storage.
        if (array.data == nullptr || array.capacity == 0) {
            code = ErrCode::BufferFull;
        } else {
            // The bytes that fit are stored; the rest of the block is lost.
            const size_t fit = b.dataIndex < array.length ? std::min<size_t>(n, array.length - b.dataIndex) : 0;
            if (fit != 0)
                std::memcpy(array.data + b.dataIndex, b.data.data, fit);
            if (fit < n)
                code = ErrCode::OutOfRange;
        }
    }
    // Every data byte of the block is counted, stored or not, so endTransfer compares the bytes
    // sent against the array size.
    t->bytesReceived += n;
    if (code != 0)
        reportStatus(b.transferId, code);
    return code;
}

int MDT_Container::endTransfer(const MdtEndOfTransfer& e)
{
    int code = 0;
    MDT_Deserialiser* t = checkedTransfer(e.transferId, e.channelId, code);
    if (t == nullptr)
        return code;
    // The flag is set even when the size checks below fail.
    t->ended = true;
    const uint64_t size = t->dataArray.data ? t->dataArray.length : 0;
    // Example: with a 100-byte array, blocks of 60 and 30 bytes give BadTransferredDataSize; with
    // 60 and 40, the end message's total must also be 100.
    if (t->bytesReceived != size)
        code = ErrCode::BadTransferredDataSize;
    else if (e.totalBytes != size)
        code = ErrCode::BadEotMdtDataSize;
    if (code != 0) {
        reportStatus(e.transferId, code);
        return code;
    }
    const std::vector<IMDT_ContainerObserver*> observers = observers_;
    for (IMDT_ContainerObserver* o : observers)
        o->onTransferCompleted(e.transferId);
    return 0;
}

void MDT_Container::takeTransfer(uint8_t transferId, MDT_Deserialiser** out)
{
    if (out == nullptr)
        return;
    *out = nullptr;
    const auto it = transfers_.find(transferId);
    if (it == transfers_.end())
        return;
    *out = it->second.release();
    transfers_.erase(it);
}

const char* channelZNQ1Name(unsigned index)
{
    static const char* const names[] = {
        "ChannelsZNQ1::CHAN_VIN",      "ChannelsZNQ1::CHAN_VTEMP",    "ChannelsZNQ1::CHAN_VREF",
        "ChannelsZNQ1::CHAN_SPARE",    "ChannelsZNQ1::CHAN_TACH1",    "ChannelsZNQ1::CHAN_TACH2",
        "ChannelsZNQ1::CHAN_ALARM1",   "ChannelsZNQ1::CHAN_ALARM2",   "ChannelsZNQ1::CHAN_ALARM3",
        "ChannelsZNQ1::CHAN_ALARM4",   "ChannelsZNQ1::CHAN_AUX1",     "ChannelsZNQ1::CHAN_AUX2",
        "ChannelsZNQ1::CHAN_MUXI_0V0", "ChannelsZNQ1::CHAN_MUXI_3V3", "ChannelsZNQ1::CHAN_MUXI_1",
        "ChannelsZNQ1::CHAN_MUXI_2",   "ChannelsZNQ1::CHAN_MUXI_3",   "ChannelsZNQ1::CHAN_MUXI_4",
        "ChannelsZNQ1::CHAN_MUXI_5",   "ChannelsZNQ1::CHAN_MUXI_6",   "ChannelsZNQ1::CHAN_MUXV_0V0",
        "ChannelsZNQ1::CHAN_MUXV_3V3", "ChannelsZNQ1::CHAN_MUXV_1",   "ChannelsZNQ1::CHAN_MUXV_2",
        "ChannelsZNQ1::CHAN_MUXV_3",   "ChannelsZNQ1::CHAN_MUXV_4",   "ChannelsZNQ1::CHAN_MUXV_5",
        "ChannelsZNQ1::CHAN_MUXV_6",
    };
    // std::size gives the table's 28 entries at compile time.
    return index < std::size(names) ? names[index] : "Error-unexpected znq channel!";
}

} // namespace Velmora
