#pragma once
// Any element no other adapter serves, shown as plain bytes.
#include "adapters/AdapterText.h"
#include "grid/Grid.h"
#include "protocol/core/VelmBuf.h"

#include <memory>

namespace Velmora {

class VelmBufGridAdapter : public Grid {
public:
    explicit VelmBufGridAdapter(const VelmBuf& buffer);

private:
    // Shared with the tables, which may outlive the grid.
    std::shared_ptr<const VelmBuf> buffer_;
};

// A table of one row per byte of a buffer, with the four columns "Index",
// "Hex", "Decimal" and "Char" of its own (no added columns). The row count
// follows the buffer.
class ByteGridTable : public PlainGridTable {
public:
    ByteGridTable(std::string name, std::string title, std::shared_ptr<const VelmBuf> buffer);

    uint64_t rowCount() override;
    uint64_t columnCount() override;
    std::string columnName(uint64_t column) override;
    std::string cellMetaData(uint64_t row, uint64_t column) override;

protected:
    std::shared_ptr<const VelmBuf> buffer_;
};

class VelmBufListViewGridTable : public PlainGridTable {
public:
    explicit VelmBufListViewGridTable(std::shared_ptr<const VelmBuf> buffer);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const VelmBuf> buffer_;
};

class VelmBufGridTableTitleAdapter : public PlainGridTable {
public:
    explicit VelmBufGridTableTitleAdapter(std::shared_ptr<const VelmBuf> buffer);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const VelmBuf> buffer_;
};

class VelmBufGridTableAdapter : public ByteGridTable {
public:
    explicit VelmBufGridTableAdapter(std::shared_ptr<const VelmBuf> buffer);
    std::string rowId(uint64_t row) override;
    std::string cellText(uint64_t row, const std::string& column) override;
};

} // namespace Velmora
