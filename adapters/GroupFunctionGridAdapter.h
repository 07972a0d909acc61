#pragma once
// An NMEA 2000 group function (PGN 126208) shown with its own decoding rather
// than the catalogue's fields of the PGN.
#include "adapters/AdapterText.h"
#include "adapters/GroupFunctionDecoding.h"
#include "grid/Grid.h"

#include <memory>

namespace Velmora {

class GroupFunctionGridAdapter : public Grid {
public:
    // A buffer that does not parse gives a message without data, decoded as
    // one that is too short.
    explicit GroupFunctionGridAdapter(const VelmBuf_s& buffer);
    explicit GroupFunctionGridAdapter(const VelmBuf& buffer);

    void buildTables();

private:
    std::shared_ptr<GroupFunctionDecoding> decoding_;
};

class GroupFunctionListGridTable : public PlainGridTable {
public:
    explicit GroupFunctionListGridTable(std::shared_ptr<const GroupFunctionDecoding> decoding);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const GroupFunctionDecoding> decoding_;
};

class GroupFunctionTitleGridTable : public PlainGridTable {
public:
    explicit GroupFunctionTitleGridTable(std::shared_ptr<const GroupFunctionDecoding> decoding);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const GroupFunctionDecoding> decoding_;
};

class GroupFunctionFieldsGridTable : public PlainGridTable {
public:
    explicit GroupFunctionFieldsGridTable(std::shared_ptr<const GroupFunctionDecoding> decoding);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const GroupFunctionDecoding> decoding_;
};

} // namespace Velmora
