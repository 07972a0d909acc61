#pragma once
// A raw CAN packet (KTF 0x95). A frame of a single-frame PGN shows the fields
// of that PGN, through an NMEA 2000 grid over the same packet; a frame of a
// fast-packet PGN shows its bytes.
#include "adapters/AdapterText.h"
#include "adapters/N2KMsgGridAdapter.h"
#include "grid/Grid.h"
#include "protocol/n2k/N2KDictionary.h"

#include <memory>

namespace Velmora {

// What the tables read: the packet, the PGN's definition and, for a
// single-frame PGN, the NMEA 2000 grid of the packet.
struct KTF95Packet {
    VelmBuf buffer;
    N2KPgnInfo pgnInfo;
    std::shared_ptr<N2KMsgGridAdapter> inner;

    bool singleFrame() const { return pgnInfo.isSingleFrame(); }
    // The data byte count, as one byte.
    uint8_t dataLength() const;
    const uint8_t* data() const;
};

class KTF95MsgGridAdapter : public Grid {
public:
    explicit KTF95MsgGridAdapter(const VelmBuf& buffer);

private:
    std::shared_ptr<KTF95Packet> packet_;
};

// Coloured by frame kind; a column it does not serve reads "Column Out Of Range".
class KTF95MsgGridTableList : public GridTable {
public:
    explicit KTF95MsgGridTableList(std::shared_ptr<const KTF95Packet> packet);
    bool cellTraits(uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const KTF95Packet> packet_;
};

class KTF95MsgGridTableTitle : public PlainGridTable {
public:
    explicit KTF95MsgGridTableTitle(std::shared_ptr<const KTF95Packet> packet);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const KTF95Packet> packet_;
};

// The inner grid's fields, or one row per data byte.
class KTF95MsgGridTableFields : public PlainGridTable {
public:
    explicit KTF95MsgGridTableFields(std::shared_ptr<const KTF95Packet> packet);
    uint64_t columnCount() override;
    std::string columnName(uint64_t column) override;
    std::string cellText(uint64_t row, const std::string& column) override;
    std::string cellMetaData(uint64_t row, uint64_t column) override;

private:
    GridTablePtr innerFields() const;
    std::shared_ptr<const KTF95Packet> packet_;
};

} // namespace Velmora
