#pragma once
// A tag element of the log file itself (version, description, time stamp).
#include "adapters/VelmBufGridAdapter.h"
#include "document/TQRElement.h"

namespace Velmora {

class TQRElementGridAdapter : public Grid {
public:
    // The element's bytes; the element itself is not kept.
    TQRElementGridAdapter(const VelmBuf& buffer, const TQRElement& element);

private:
    std::shared_ptr<const VelmBuf> buffer_;
};

class TQRElementGridTableList : public PlainGridTable {
public:
    explicit TQRElementGridTableList(std::shared_ptr<const VelmBuf> buffer);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::string dataText() const;
    std::shared_ptr<const VelmBuf> buffer_;
};

class TQRElementGridTableTitle : public PlainGridTable {
public:
    explicit TQRElementGridTableTitle(std::shared_ptr<const VelmBuf> buffer);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const VelmBuf> buffer_;
};

class TQRElementGridTableFields : public ByteGridTable {
public:
    explicit TQRElementGridTableFields(std::shared_ptr<const VelmBuf> buffer);
    std::string cellText(uint64_t row, const std::string& column) override;
};

} // namespace Velmora
