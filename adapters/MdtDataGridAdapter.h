#pragma once
// One mass data transfer data block (KTF command 0xC0): transfer id, channel
// id, data index and the data bytes.
#include "adapters/AdapterText.h"
#include "grid/Grid.h"

#include <memory>

namespace Velmora {

// The block message as the adapter keeps it, and what the tables read from
// it (the decoded block of a transfer is the protocol's MdtDataBlock). The
// body length N counts only the bytes the buffer holds, so a length byte that
// promises more reads nothing past them.
struct MdtDataBlockMessage : WrappedMessage {
    using WrappedMessage::WrappedMessage;

    bool hasHeader() const { return bodyLength >= 6; }
    uint32_t dataIndex() const { return bodyU32(2); }
};

class MdtDataGridAdapter : public Grid {
public:
    MdtDataGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper);

    void buildTables();

private:
    std::shared_ptr<const MdtDataBlockMessage> block_;
};

class MdtDataListGridTable : public MessageListGridTable {
public:
    explicit MdtDataListGridTable(std::shared_ptr<const MdtDataBlockMessage> block);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const MdtDataBlockMessage> block_;
};

class MdtDataTitleGridTable : public TitleLinesGridTable {
public:
    explicit MdtDataTitleGridTable(std::shared_ptr<const MdtDataBlockMessage> block);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const MdtDataBlockMessage> block_;
};

// Three header rows for a body of 6 bytes or more, then one row per data byte.
class MdtDataFieldsGridTable : public PlainGridTable {
public:
    explicit MdtDataFieldsGridTable(std::shared_ptr<const MdtDataBlockMessage> block);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const MdtDataBlockMessage> block_;
    uint64_t headerRows_ = 0;
    uint64_t arrayRows_ = 0;
};

} // namespace Velmora
