#pragma once
// JXC messages: the gateways' commands and responses, carried as unframed KTF
// messages with commands 0xA0-0xA9.
#include <cstddef>
#include <cstdint>

#include "protocol/core/VelmBuf.h"
#include "protocol/core/KtfCommand.h"

namespace Velmora {

//
// Command:  [command, L = 1 + payload, message id, payload]
// Response: [command, L = 12 + payload, message id, part, model id u16,
//            serial u32, error word u32, payload]   (little-endian)

// The decoded header of a KTF or JXC message; with `part` it keys the
// message library.
struct JxcHeader {
    uint32_t id = 0xFFFF;  // command << 8 | message id (0xFF for plain KTF)
    uint32_t part = 0;     // the response's part; 1 for commands and plain KTF
    uint32_t modelId = 0;
    uint32_t serial = 0;
    uint32_t error = 0;
};

// A decoded operating-mode reply.
struct JxcModeReply {
    JxcHeader header;
    uint32_t mode = 0;
};

constexpr uint8_t kJxcOperatingModeCommand = Velmora::KtfCommand::JxcCommand;
constexpr uint8_t kJxcOperatingModeResponse = Velmora::KtfCommand::JxcResponse;
constexpr uint8_t kJxcOperatingModeMessageId = 0x11;
// Size of a response header, payload excluded.
constexpr size_t kJxcResponseHeaderLength = 14;
// Where a response keeps its error word (u32).
constexpr size_t kJxcErrorWordAt = 10;
// Largest command payload a builder accepts.
constexpr unsigned kJxcMaxCommandPayload = 223;

// The commands of responses (0xA0, 0xA2, 0xA3, 0xA5, 0xA7, 0xA9) and of
// commands (0xA1, 0xA4, 0xA6, 0xA8, 0xA9).
inline bool isJxcResponseCommand(uint8_t command)
{
    namespace C = Velmora::KtfCommand;
    switch (command) {
    case C::JxcResponse:
    case C::JxcDebugResponse:
    case C::JxcProgramResponse:
    case C::JxcBootBResponse:
    case C::JxcBootCResponse:
    case C::MdtControl:
        return true;
    default:
        return false;
    }
}

inline bool isJxcCommandCommand(uint8_t command)
{
    namespace C = Velmora::KtfCommand;
    switch (command) {
    case C::JxcCommand:
    case C::JxcProgramCommand:
    case C::JxcBootBCommand:
    case C::JxcBootCCommand:
    case C::MdtControl:
        return true;
    default:
        return false;
    }
}

// All the L + 2 bytes that the length byte announces are present.
bool isWholeKtfMessage(const VelmBufView& buf);
// A response: 14 bytes or more, a response command, and all L + 2 bytes present.
bool isJxcResponse(const VelmBufView& buf);
// A command: 3 bytes or more, a command command, and all L + 2 bytes present.
// A 0xA9 message of 14 bytes or more is also a response; test that first.
bool isJxcCommand(const VelmBufView& buf);

uint8_t jxcResponsePayloadLength(const VelmBufView& buf); // (L - 12) mod 256
uint8_t jxcCommandPayloadLength(const VelmBufView& buf);  // (L - 1) mod 256

// Fills every field from a response header: 0, -1387 when fewer than 14 bytes
// are present, -1998 for a missing argument. The command is not tested.
int decodeJxcResponseHeader(const VelmBuf_s* buf, JxcHeader* header);
// The same over a view: 0, or -1387 when fewer than 14 bytes are present.
int decodeJxcResponseHeader(const VelmBufView& buf, JxcHeader& header);
// Id from the command and message id, part 1, the rest 0: 0; -1140 when the
// message id is absent (it then reads as 0); -1998 for a missing argument.
int decodeJxcCommandHeader(const VelmBuf_s* buf, JxcHeader* header);
// Header of a plain KTF message: id = command << 8 | 0xFF, part 1.
void decodeKtfHeader(const VelmBufView& buf, JxcHeader& header);

// Builders write into storage the caller provides (capacity is not grown).
// A buffer left by a failure is partly written and meant to be discarded.

// Starts an operating-mode command with room announced for `payloadLength`
// bytes: A1, payloadLength + 1, 11. 0, -1076 for 224 or more, -1398 when the
// buffer cannot take the three bytes.
int beginJxcCommand(VelmBuf_s* buf, uint8_t payloadLength);
// The query A1 01 11.
int buildJxcGetOperatingMode(VelmBuf_s* buf);
// The set command A1 03 11 with the mode as u16 little-endian; -1389 when the
// mode does not fit.
int buildJxcSetOperatingMode(VelmBuf_s* buf, uint16_t mode);

// Decodes a gateway's operating-mode reply. Only a whole, error-free reply to
// the operating-mode query is accepted: command 0xA0, message id 0x11, error
// word 0 and exactly 16 bytes (the mode is the u16 at 14).
//   -1137  not a complete JXC response, or another command or message id
//   -1140  not 16 bytes long (the mode is read only when 16 or more are present)
//   -1077  the gateway reports an error
//   -1998  missing argument
// The header is filled whenever the response itself is complete.
int decodeJxcOperatingModeResponse(const VelmBufView& buf, JxcModeReply* reply);

} // namespace Velmora
