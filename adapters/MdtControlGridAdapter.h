#pragma once
// One mass data transfer control message: a JXC response of command 0xA9,
// with its header and, for the start and end of a transfer, the transfer's
// fields; any further byte is listed as extra data.
#include "adapters/AdapterText.h"
#include "grid/Grid.h"

#include <memory>

namespace Velmora {

// "Start of Transfer", "End of Transfer", ... or "Unknown (0x..)".
std::string mdtControlSubCommandName(uint8_t subCommand);

class MdtControlGridAdapter : public Grid {
public:
    MdtControlGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper);

    void buildTables();

private:
    std::shared_ptr<const WrappedMessage> message_;
};

class MdtControlListGridTable : public PlainGridTable {
public:
    explicit MdtControlListGridTable(std::shared_ptr<const WrappedMessage> message);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const WrappedMessage> message_;
};

class MdtControlTitleGridTable : public PlainGridTable {
public:
    explicit MdtControlTitleGridTable(std::shared_ptr<const WrappedMessage> message);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const WrappedMessage> message_;
};

// Header rows, the rows of the transfer's fields, then one row per extra byte.
class MdtControlFieldsGridTable : public PlainGridTable {
public:
    explicit MdtControlFieldsGridTable(std::shared_ptr<const WrappedMessage> message);
    std::string cellText(uint64_t row, const std::string& column) override;

    uint64_t headerRows() const { return headerRows_; }
    uint64_t specificRows() const { return specificRows_; }
    uint64_t extraRows() const { return extraRows_; }

private:
    std::string headerRow(uint64_t r, bool name) const;
    std::string specificRow(uint64_t r, bool name) const;
    std::string extraRow(uint64_t k, bool name) const;

    std::shared_ptr<const WrappedMessage> message_;
    uint64_t headerRows_ = 0;
    uint8_t subCommand_ = 0;
    uint64_t specificRows_ = 0;
    uint64_t consumed_ = 0;
    uint64_t extraRows_ = 0;
};

} // namespace Velmora
