#pragma once
// Decoding of NMEA 2000 group functions (PGN 126208) into named rows: the
// function, the PGN it acts on and the function's parameters. It reads the
// bytes itself, never the catalogue's fields of 126208, and never fails: what
// is short or damaged becomes a row that says so.
#include "protocol/core/VelmBuf.h"
#include "protocol/n2k/N2KMsg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Velmora {

struct GroupFunctionRow {
    std::string name;
    std::string value;
    std::string units;
};

class GroupFunctionDecoding {
public:
    // The message is parsed from the element's buffer; no rows until decode.
    explicit GroupFunctionDecoding(const VelmBuf_s& buffer);
    // The data points into the message, so a decoding stays where it was made.
    GroupFunctionDecoding(const GroupFunctionDecoding&) = delete;
    GroupFunctionDecoding& operator=(const GroupFunctionDecoding&) = delete;

    const uint8_t* data() const { return message_.data(); }
    uint64_t length() const { return message_.length(); }
    const N2KMsg& message() const { return message_; }
    const std::vector<GroupFunctionRow>& rows() const { return rows_; }

    void addRow(std::string name, std::string value, std::string units = {});
    // Replaces the rows by the decoding of the message.
    void decode();
    // "<function> for PGN <n> (<name>)", or "Group Function (truncated)".
    std::string summaryText() const;

private:
    void decodeRequest();
    void decodeCommand();
    void decodeAcknowledge();
    void decodeReadFields();
    void decodeFieldValues();
    // The five header rows of the read and write functions and their
    // selections; returns the position after the selections.
    uint64_t decodeFieldsHeader();
    // Pairs of a field number and a value that takes an equal share of the
    // bytes that remain.
    void decodePairs(uint64_t count, uint64_t position, const char* label);

    uint8_t byteAt(uint64_t i) const { return data()[i]; }

    N2KMsg message_;
    std::vector<GroupFunctionRow> rows_;
};

// "Request", "Command", ... or "Unknown (0x..)".
std::string groupFunctionName(uint8_t code);
// The catalogue's name of the PGN, or "Unknown PGN".
std::string referencedPgnName(uint32_t pgn);
// "{:02X}" bytes separated by blanks; empty for no bytes.
std::string hexBytesText(const uint8_t* data, uint64_t count);

} // namespace Velmora
