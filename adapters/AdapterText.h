#pragma once
// Texts and table pieces that several message adapters share.
#include "adapters/JxcWrapperInfo.h"
#include "grid/GridTable.h"
#include "protocol/core/VelmBuf.h"

#include <cstdint>
#include <string>

namespace Velmora {

// The bytes as upper-case hexadecimal pairs separated by blanks; an empty
// buffer gives the zero-length text, never the no-data one.
std::string hexText(const uint8_t* data, size_t length);
std::string hexText(const VelmBuf& buffer);

// "hh:mm:ss:000" of the low 16 bits of a buffer timestamp read as a fraction
// of a day.
std::string dayFractionClockText(uint32_t timestamp);

// The list cells "Src", "Dest", "PGN" and "Pri" of a message that may have
// come inside an NMEA 2000 message: true for those four columns, with the
// text in out (empty when the message was not carried so).
bool wrapperListCell(const JxcWrapperInfo& wrapper, const std::string& column, std::string& out);

// A gateway message as its adapter keeps it: a copy of the element's bytes
// and of the record of what it came in.
struct WrappedMessage {
    WrappedMessage(const VelmBuf& message, const JxcWrapperInfo& wrapperInfo);

    VelmBuf buffer;
    JxcWrapperInfo wrapper;
    // The length byte, counted only as far as the buffer holds bytes, so that
    // a length byte that promises more reads nothing past them; 0 for a
    // buffer of fewer than 3 bytes.
    uint32_t bodyLength = 0;

    // Body byte i (after the command and length bytes); i below bodyLength.
    uint8_t body(uint64_t i) const { return buffer.data()[2 + i]; }
    // Little-endian u32 of body bytes i to i + 3.
    uint32_t bodyU32(uint64_t i) const;
};

// The wrapper cells above and "Timestamp" (the buffer's time of day).
bool wrappedListCell(const WrappedMessage& message, const std::string& column, std::string& out);

// "Valid" for a row and column inside the table, else "Error".
std::string cellRangeMetaData(IGridTable& table, uint64_t row, uint64_t column);

// The list table columns of the message adapters.
void addMessageListColumns(GridTable& table);
// "Field", "Name", "Data", "Units".
void addFieldColumns(GridTable& table);

// A table whose cells take no traits of their own.
class PlainGridTable : public GridTable {
public:
    using GridTable::GridTable;
    bool cellTraits(uint64_t row, const std::string& column, GridCellTraits& traits) override;
};

} // namespace Velmora
