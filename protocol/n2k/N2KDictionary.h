#pragma once
// Handles through which the rest of the program reads the NMEA 2000
// catalogue, and the PGN groups of the Filter View.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/LibN2K_Enum.h"

namespace Velmora {

// The data-dictionary view of a field.
class N2KDDRef {
public:
    N2KDDRef();
    // Inline: every value text makes one.
    explicit N2KDDRef(uint16_t index)
        : ddIndex(index),
          ddEntry(&libN2KDDTable[index < libN2KDDTableSize ? index : 0]),
          formatEntry(&libN2KFormatTable[ddEntry->formatCode < libN2KFormatTableSize ? ddEntry->formatCode : 0])
    {
    }

    const LibN2KDD_s* dd() const { return ddEntry; }
    uint16_t index() const { return ddIndex; }
    const LibN2KFormat_s* format() const { return formatEntry; }
    uint32_t formatCode() const { return ddEntry->formatCode; }

private:
    uint16_t ddIndex;
    const LibN2KDD_s* ddEntry;
    const LibN2KFormat_s* formatEntry;
};

class N2KPgnInfo;

// One field definition of a PGN.
class N2KFieldRef {
public:
    N2KFieldRef();
    N2KFieldRef(const N2KPgnInfo* owner, const LibN2KField_s* field, uint8_t index, bool valid);

    bool isInstanceField() const;
    bool isTypeField() const;
    uint16_t bitLength() const { return fieldDef->bitLength; }
    const char* name() const { return fieldDef->name; }
    N2KDDRef ddRef() const { return N2KDDRef(fieldDef->ddIndex); }

    const N2KPgnInfo* owner() const { return ownerInfo; }
    const LibN2KField_s* field() const { return fieldDef; }
    uint8_t index() const { return fieldIndex; }
    bool isValid() const { return valid; }

private:
    const N2KPgnInfo* ownerInfo;
    const LibN2KField_s* fieldDef;
    uint8_t fieldIndex;
    bool valid;
};

// Names one PGN definition; the PGN may differ from the definition's own
// for ranged or undefined PGNs. Caches the key-field record of the PGN.
class N2KPgnInfo {
public:
    N2KPgnInfo();
    explicit N2KPgnInfo(uint32_t pgn);

    // True when the new PGN has a definition of its own (not record 0 or 1).
    bool setPgn(uint32_t pgn);
    uint32_t pgn() const { return pgnValue; }
    // kUnknownPgnName for the two undefined records.
    const char* name() const;
    bool isSingleFrame() const;
    bool isKnown() const;
    uint32_t fieldCount() const;
    N2KFieldRef field(uint8_t i) const;

    const LibN2KPgn_s* definition() const { return def; }
    // The key-field record, looked up on the first field() call; null when none.
    const LibN2KKeyFields_s* keyFields() const { return keyRecord; }

private:
    const LibN2KPgn_s* def;
    uint32_t pgnValue;
    mutable const LibN2KKeyFields_s* keyRecord;
    mutable bool keyFieldsLookedUp;
};

// ISO Address Claim: its 8 data bytes are the sender's NAME, whose byte 7
// holds the device's system instance in its low four bits.
inline constexpr uint32_t kIsoAddressClaimPgn = 60928;
inline constexpr size_t kSystemInstanceByte = 7;
inline constexpr uint8_t kSystemInstanceMask = 0x0F;

// Group function: a request, command or acknowledgement about another PGN,
// decoded from its own bytes rather than the catalogue's fields.
inline constexpr uint32_t kGroupFunctionPgn = 126208;

// The name of a PGN that the catalogue does not define.
inline constexpr const char* kUnknownPgnName = "Unknown PGN";

// The definition's name, or "Unknown PGN (n)" with the PGN in decimal when
// the catalogue has no definition of its own for it.
std::string pgnNameOf(const N2KPgnInfo& info);
std::string pgnNameOf(uint32_t pgn);

enum class PgnGroup : uint8_t {
    Navigation = 0,
    Engine = 1,
    Electrical = 2,
    Environmental = 3,
    AIS = 4,
    Entertainment = 5,
    SystemNetwork = 6,
    Proprietary = 7,
    Other = 8,
};

// PGN -> group for every catalogue PGN except 0, 1, 2 and 61440; built once.
const std::unordered_map<uint32_t, PgnGroup>& pgnGroupTable();
// Other for a PGN outside the table.
PgnGroup pgnGroupOf(uint32_t pgn);
// The nine groups in enumeration order.
const std::array<PgnGroup, 9>& allPgnGroups();
// Display name; "Unknown" above Other.
std::string_view pgnGroupName(PgnGroup group);

} // namespace Velmora
