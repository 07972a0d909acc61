#pragma once
// Mass data transfer: decoding its start, data block and end messages, and
// reassembling transfers by id.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "protocol/core/VelmBuf.h"
#include "protocol/ktf/Jxc.h"

namespace Velmora {

// Mass data transfer (MDT): a gateway sends a data set as a start of transfer
// (JXC response KtfCommand::MdtControl 0xA9, message id 0x00), data blocks
// (KtfCommand::MdtDataBlock 0xC0) that carry slices of it, and an end of
// transfer (0xA9, message id 0x01).
//
// Start:  [A9, L, 00, part, model u16, serial u32, error u32, transfer id,
//          channel id, max bytes per frame, total bytes u32, default value,
//          CRC size, structure-variant data (u32 variant id, then its data)]
// Block:  [C0, L, transfer id, channel id, data index u32, up to 215 bytes]
// End:    [A9, L, 01, part, model u16, serial u32, error u32, transfer id,
//          channel id, total bytes u32, CRC u32]            (24 bytes)

constexpr uint8_t kMdtStartOfTransferId = 0x00;
constexpr uint8_t kMdtEndOfTransferId = 0x01;
constexpr size_t kMdtMaxBlockData = 215;
// Structure variant of the analogue sample set.
constexpr uint32_t kMdtSampleSetVariant = 4096;

struct MdtStartOfTransfer {
    JxcHeader header;
    uint8_t transferId = 0;
    uint8_t channelId = 0;
    uint8_t maxBytesPerFrame = 0;
    uint32_t totalBytes = 0;
    uint8_t defaultValue = 0;
    uint8_t crcSize = 0;
    // View into the decoded message, valid while it lives.
    VelmBufView structureData;
};

struct MdtDataBlock {
    uint8_t transferId = 0;
    uint8_t channelId = 0;
    uint32_t dataIndex = 0;
    // View into the decoded message, valid while it lives.
    VelmBufView data;
};

struct MdtEndOfTransfer {
    JxcHeader header;
    uint8_t transferId = 0;
    uint8_t channelId = 0;
    uint32_t totalBytes = 0;
    uint32_t crc = 0;
};

// 0; -1137 not a whole JXC response; -1140 fewer than 4 bytes of structure
// data (the message is shorter than 27 bytes). The message id is not tested.
int decodeMdtStartOfTransfer(VelmBufView buf, MdtStartOfTransfer* out);
// 0; -1137 not a whole message of a carrier command; -1140 shorter than the
// 8-byte block header or more than 215 data bytes; -1998 no output.
int decodeMdtDataBlock(VelmBufView buf, MdtDataBlock* out);
// 0 for exactly 24 bytes; -1137 as for the start; -1140 any other length
// (fields that are missing read as 0); -1998 a missing argument.
int decodeMdtEndOfTransfer(const VelmBuf_s* buf, MdtEndOfTransfer* out);

// Little-endian reads over a buffer that stop at its end: a read that runs
// out returns the bytes it found in its low bytes and sets the error -1396.
class ByteReader {
public:
    explicit ByteReader(const VelmBuf_s* buffer);
    ByteReader(const VelmBuf_s* buffer, size_t start); // start clamped to the length

    // Back to the start, error cleared.
    void clear();
    int error() const { return error_; }
    size_t position() const { return position_; }

    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    uint32_t readU32Checked() { return readU32(); }

private:
    size_t length() const;
    uint64_t read(unsigned count);

    const VelmBuf_s* buffer_;
    size_t position_ = 0;
    int error_ = 0;
};

// The 40 bytes that describe an analogue sample set (structure variant 4096),
// read little-endian.
struct MdtSampleHeader {
    static constexpr size_t kSize = 40;
    uint8_t bytes[kSize] = {};

    MdtSampleHeader() = default;
    explicit MdtSampleHeader(const uint8_t* from);
    MdtSampleHeader(const MdtSampleHeader&) = default;
    MdtSampleHeader& operator=(const MdtSampleHeader&) = default;

    uint64_t startTime() const;    // 100-ns ticks
    uint32_t samplesTotal() const;
    uint32_t samplePeriod() const;
    int32_t rangeMin() const;      // raw, times 10^rangeExponent
    int32_t rangeMax() const;
    uint8_t rangeUnits() const;    // 0 volts, 1 amperes, 2 ohms, 3 hertz
    int8_t rangeExponent() const;
    uint8_t dataBitSize() const;   // width of each sample in the data: 8, 16 or 32
    uint8_t sampleBitSize() const;
    uint8_t channelId() const;
    uint8_t hwAdcId() const;
    uint8_t hwMuxId() const;
    uint8_t ifeed() const;
};

class IMDT_ContainerObserver {
public:
    virtual void onTransferStatus(uint8_t transferId, int code) = 0;
    virtual void onTransferStarted(uint8_t transferId) = 0;
    virtual void onTransferCompleted(uint8_t transferId) = 0;
    virtual ~IMDT_ContainerObserver() = default;
};

// One transfer in reassembly.
class MDT_Deserialiser {
public:
    MDT_Deserialiser();
    MDT_Deserialiser(const MDT_Deserialiser&) = delete;
    MDT_Deserialiser& operator=(const MDT_Deserialiser&) = delete;
    virtual ~MDT_Deserialiser();

    // Starts over with the start message; the data array gets totalBytes
    // bytes of 0xFF when `storageAllowed`, none otherwise.
    void start(const MdtStartOfTransfer& s, bool storageAllowed);
    void freeData();

    // The sample-set header (the 40 bytes after the variant id); null when the
    // structure data is too short to hold one.
    const MdtSampleHeader* sampleHeader() const;
    // The first u32 of the structure data (0 when it is shorter).
    uint32_t structureVariant() const;

    bool ended = false;
    uint64_t bytesReceived = 0;
    Velmora::VelmBuf structureData;
    uint8_t transferId = 0;
    uint8_t channelId = 0;
    uint8_t maxBytesPerFrame = 0;
    uint32_t totalBytes = 0;
    uint8_t defaultValue = 0;
    uint8_t crcSize = 0;
    VelmBuf_s dataArray{0, 0, 0, nullptr};
    JxcHeader header;

private:
    bool hasSampleHeader_ = false;
    MdtSampleHeader sampleHeader_;
};

class IMDT_Container {
public:
    virtual bool addObserver(IMDT_ContainerObserver* observer) = 0;
    virtual bool removeObserver(IMDT_ContainerObserver* observer) = 0;
    virtual void startTransfer(const MdtStartOfTransfer& s) = 0;
    virtual int endTransfer(const MdtEndOfTransfer& e) = 0;
    virtual int addDataBlock(const MdtDataBlock& b) = 0;
    virtual void takeTransfer(uint8_t transferId, MDT_Deserialiser** out) = 0;

protected:
    ~IMDT_Container() = default;
};

// Reassembles transfers by transfer id and reports to its observers, in the
// order they were added, on the calling thread. The data arrays it holds at
// once never exceed its byte budget: a start message that asks for more gets
// no storage, which its observers hear as -1398.
class MDT_Container final : public IMDT_Container {
public:
    static constexpr uint64_t kDefaultMaxHeldBytes = 64ull << 20;

    explicit MDT_Container(uint64_t maxHeldBytes = kDefaultMaxHeldBytes);
    MDT_Container(const MDT_Container&) = delete;
    MDT_Container& operator=(const MDT_Container&) = delete;
    ~MDT_Container();

    bool addObserver(IMDT_ContainerObserver* observer) override;
    // Removes every occurrence.
    bool removeObserver(IMDT_ContainerObserver* observer) override;
    void startTransfer(const MdtStartOfTransfer& s) override;
    int endTransfer(const MdtEndOfTransfer& e) override;
    int addDataBlock(const MdtDataBlock& b) override;
    // Hands the transfer to the caller, who then owns it; null when unknown.
    void takeTransfer(uint8_t transferId, MDT_Deserialiser** out) override;

    // Bytes of the data arrays held now.
    uint64_t heldBytes() const;
    uint64_t maxHeldBytes() const { return maxHeldBytes_; }
    size_t transferCount() const { return transfers_.size(); }

private:
    void reportStatus(uint8_t transferId, int code);
    // The transfer, after reporting an unknown id or a channel mismatch.
    MDT_Deserialiser* checkedTransfer(uint8_t transferId, uint8_t channelId, int& code);

    uint64_t maxHeldBytes_;
    std::vector<IMDT_ContainerObserver*> observers_;
    std::map<uint8_t, std::unique_ptr<MDT_Deserialiser>> transfers_;
};

// Name of a channel of the sample set; "Error-unexpected znq channel!" above 27.
const char* channelZNQ1Name(unsigned index);

} // namespace Velmora
