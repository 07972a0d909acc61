#pragma once
// The gateways' KTF/JXC message library: entries, field definitions and lookup.
#include <cstddef>
#include <cstdint>

namespace Velmora {

// Kinds of the message library's entries.
namespace KtfMsgKind {
constexpr uint32_t PlainKtf = 0;
constexpr uint32_t Command = 1;
constexpr uint32_t Response = 2;
constexpr uint32_t Report = 3;   // sent by the gateway unasked
constexpr uint32_t Transfer = 4; // mass data and file transfer blocks
constexpr uint32_t Last = 255;   // the closing record
} // namespace KtfMsgKind

// One field definition of a library entry. The fields of an entry are
// contiguous and in payload order.
struct LibKtfField_s {
    uint8_t index;          // position within the entry, from 0
    uint8_t size;           // bytes in the payload (one element for arrays)
    uint16_t payloadOffset; // where the field sits when every group is absent
    uint32_t dataType;      // code of libKtfFieldTypeTable
    uint32_t flag;          // KtfFieldFlag bits
    int32_t repeatCount;    // a group count field: the definitions it repeats
    uint32_t ordinal;       // position in libKtfFieldTable
    const char* symbol;     // message id and field number, "A010_01"
    uint32_t messageId;     // id of the owning entry
    const char* shortName;  // the name shown for the field
    const char* name;       // the short name with its unit or range
    const char* description;
};

// Bits of LibKtfField_s::flag.
namespace KtfFieldFlag {
constexpr uint32_t GroupCount = 1;  // counts the repetitions of a group
constexpr uint32_t InGroup = 2;     // member of a repeated group
constexpr uint32_t Placeholder = 4; // stands for an entry without user fields
} // namespace KtfFieldFlag

// One message of the gateways' KTF/JXC message library, keyed by (id, part).
struct LibKtfMsg_s {
    uint32_t id;        // command << 8 | message id (0xFF for plain KTF)
    uint32_t messageId; // 255 for plain KTF commands
    uint32_t part;      // 1, or 2 to 6 for the further parts of a message
    uint32_t kind;      // KtfMsgKind
    uint32_t replyTimeoutMs; // how long a command waits for its answer, 0 to 1100
    uint32_t group;     // functional group of related messages
    uint32_t pairedId;  // the matching command or response; 0xFFFF none
    uint32_t key;       // id << 4 | part, unique
    uint32_t command;   // command byte
    uint32_t messageIdByte;
    uint32_t visible;   // 1 when decoded for the user
    uint32_t payloadBytes; // payload when every group is absent
    uint32_t fieldCount;
    const LibKtfField_s* fields;
    uint64_t firstField; // index of fields[0] in libKtfFieldTable
    const char* symbol;   // "ddHardwareInfo"
    const char* longName;
    const char* description;
};

extern const LibKtfMsg_s libKtfMsgTable[];
extern const size_t libKtfMsgTableSize;
extern const LibKtfField_s libKtfFieldTable[];
extern const size_t libKtfFieldTableSize;

// The entry of (id, part) by binary search over the table sorted by
// ascending (id, part); null when there is none.
const LibKtfMsg_s* findKtfLibraryMessage(uint32_t id, uint8_t part);

} // namespace Velmora
