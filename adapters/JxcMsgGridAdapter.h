#pragma once
// One JXC command or response message. A message that came wrapped, inside
// PGN 126720 or an encoded NMEA 0183 sentence, can be shown at two levels:
// its decoded fields, or the wrapper with the bytes it came in.
#include "adapters/AdapterText.h"
#include "adapters/JxcWrapperInfo.h"
#include "grid/Grid.h"
#include "protocol/ktf/KTFMsg.h"
#include "protocol/n183/N183Msg.h"

#include <memory>

namespace Velmora {

// What every table of the grid reads; shared, so that tables dropped by a
// change of level stay valid for whoever holds them.
struct JxcMessageData {
    JxcMessageData(const VelmBuf& messageBuffer, const JxcWrapperInfo& wrapperInfo,
                   const VelmBuf* outerPayload);

    KTFMsg message;
    // The wrapping sentence, parsed; only for a message that came in one.
    std::unique_ptr<N183Msg> sentence;
    JxcWrapperInfo wrapper;
    // The outer message's bytes; empty when none was given.
    VelmBuf payload;

    bool isSentenceMessage() const { return wrapper.isN183 && sentence != nullptr; }
};

class JxcMsgGridAdapter : public Grid {
public:
    JxcMsgGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper,
                      const VelmBuf& outerPayload);
    JxcMsgGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper);

    // 0 not wrapped, 1 wrapped but not showable, 2 showable: then level 0
    // shows the wrapper and the levels above it the decoded fields.
    uint8_t displayLevelCount() override;
    uint8_t displayLevel() override;
    void setDisplayLevel(uint8_t level) override;
    std::string displayLevelName(uint8_t level) override;

private:
    void buildJxcTables();
    void buildWrapperTables();

    std::shared_ptr<const JxcMessageData> data_;
    uint8_t level_ = 0;
};

class JxcListViewGridTable : public PlainGridTable {
public:
    explicit JxcListViewGridTable(std::shared_ptr<const JxcMessageData> data);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const JxcMessageData> data_;
};

class JxcTitleGridTable : public PlainGridTable {
public:
    explicit JxcTitleGridTable(std::shared_ptr<const JxcMessageData> data);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const JxcMessageData> data_;
};

// One row per library field, one per payload byte without an entry, or one
// row saying that there is no payload.
class JxcFieldsGridTableAdapter : public PlainGridTable {
public:
    explicit JxcFieldsGridTableAdapter(std::shared_ptr<const JxcMessageData> data);
    std::string cellText(uint64_t row, const std::string& column) override;
    std::string cellMetaData(uint64_t row, uint64_t column) override;

private:
    std::shared_ptr<const JxcMessageData> data_;
};

class N183WrapperTitleGridTable : public PlainGridTable {
public:
    explicit N183WrapperTitleGridTable(std::shared_ptr<const JxcMessageData> data);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const JxcMessageData> data_;
};

class N2kWrapperTitleGridTable : public PlainGridTable {
public:
    explicit N2kWrapperTitleGridTable(std::shared_ptr<const JxcMessageData> data);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const JxcMessageData> data_;
};

// The bytes of the outer message, one row each.
class JxcWrapperBytesGridTable : public PlainGridTable {
public:
    JxcWrapperBytesGridTable(std::string title, std::shared_ptr<const JxcMessageData> data);
    std::string cellText(uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const JxcMessageData> data_;
};

class N183WrapperFieldsGridTable : public JxcWrapperBytesGridTable {
public:
    explicit N183WrapperFieldsGridTable(std::shared_ptr<const JxcMessageData> data);
};

class N2kWrapperFieldsGridTable : public JxcWrapperBytesGridTable {
public:
    explicit N2kWrapperFieldsGridTable(std::shared_ptr<const JxcMessageData> data);
};

} // namespace Velmora
