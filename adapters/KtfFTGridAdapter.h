#pragma once
// A KTF-FT file-transfer message (KTF command 0xC1).
#include "adapters/AdapterText.h"
#include "adapters/JxcWrapperInfo.h"
#include "grid/Grid.h"

#include <memory>

namespace Velmora {

// "Data Block", "Abort", ... or "Unknown (0x..)".
std::string ktfFtSubCommandName(uint8_t subCommand);

// The message and what the tables read from it. The body length counts only
// the bytes the buffer holds, so nothing past them is read.
struct KtfFTMessage : WrappedMessage {
    using WrappedMessage::WrappedMessage;

    bool decodable() const { return bodyLength != 0; }
    // Needs a body of 8 bytes or more.
    bool hasHeader() const { return bodyLength >= 8; }
    uint8_t subCommand() const { return body(0); }
    uint32_t dataIndex() const { return bodyU32(3); }
};

class KtfFTGridAdapter : public Grid {
public:
    KtfFTGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper);

private:
    std::shared_ptr<const KtfFTMessage> message_;
};

class KtfFTListGridTable : public PlainGridTable {
public:
    explicit KtfFTListGridTable(std::shared_ptr<const KtfFTMessage> message);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const KtfFTMessage> message_;
};

class KtfFTTitleGridTable : public PlainGridTable {
public:
    explicit KtfFTTitleGridTable(std::shared_ptr<const KtfFTMessage> message);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const KtfFTMessage> message_;
};

// Five header rows for a body of 8 bytes or more, then one row per data byte.
class KtfFTFieldsGridTable : public PlainGridTable {
public:
    explicit KtfFTFieldsGridTable(std::shared_ptr<const KtfFTMessage> message);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::string headerText(uint64_t row, const std::string& column) const;
    std::shared_ptr<const KtfFTMessage> message_;
    uint64_t headerRows_ = 0;
    uint64_t dataRows_ = 0;
};

} // namespace Velmora
