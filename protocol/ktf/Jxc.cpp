/*
 * Reads and writes JXC message headers over byte buffers. Readers take fields at fixed offsets
 * through the ByteRead helpers. Builders clear the buffer and append bytes one at a time through
 * put, which stops at the buffer's capacity and never grows it. decodeJxcOperatingModeResponse
 * joins both halves: it checks the whole response, fills the header and reads the mode.
 */
#include "protocol/ktf/Jxc.h"

#include "protocol/core/DesktopErr.h"
#include "protocol/core/ByteRead.h"

namespace Velmora {

using namespace ByteRead;

namespace {

void fillResponseHeader(const VelmBufView& buf, JxcHeader& h)
{
    // Byte 1, the length, is skipped: a response starting A0 0E 11 gives id 0xA011.
    h.id = (uint32_t(byteAt(buf, 0)) << 8) | byteAt(buf, 2);
    h.part = byteAt(buf, 3);
    h.modelId = u16At(buf, 4);
    h.serial = u32At(buf, 6);
    h.error = u32At(buf, kJxcErrorWordAt);
}

// Stores one byte while the storage has room.
bool put(VelmBuf_s* buf, uint8_t b)
{
    if (!buf->data || buf->length >= buf->capacity)
        return false;
    buf->data[buf->length++] = b;
    return true;
}

bool hasStorage(const VelmBuf_s* buf)
{
    return buf->capacity != 0 && buf->data;
}

} // namespace

bool isWholeKtfMessage(const VelmBufView& buf)
{
    // L excludes the command and length bytes, so L = 14 needs 16 bytes present; extra trailing
    // bytes still pass.
    return presentLength(buf) >= size_t(byteAt(buf, 1)) + 2;
}

bool isJxcResponse(const VelmBufView& buf)
{
    return presentLength(buf) >= kJxcResponseHeaderLength && isJxcResponseCommand(byteAt(buf, 0))
           && isWholeKtfMessage(buf);
}

bool isJxcCommand(const VelmBufView& buf)
{
    return presentLength(buf) >= 3 && isJxcCommandCommand(byteAt(buf, 0)) && isWholeKtfMessage(buf);
}

uint8_t jxcResponsePayloadLength(const VelmBufView& buf)
{
    return static_cast<uint8_t>(byteAt(buf, 1) - 12);
}

uint8_t jxcCommandPayloadLength(const VelmBufView& buf)
{
    return static_cast<uint8_t>(byteAt(buf, 1) - 1);
}

int decodeJxcResponseHeader(const VelmBuf_s* buf, JxcHeader* header)
{
    if (!buf || !header)
        return ErrCode::ProgrammingError;
    return decodeJxcResponseHeader(*buf, *header);
}

int decodeJxcResponseHeader(const VelmBufView& buf, JxcHeader& header)
{
    if (presentLength(buf) < kJxcResponseHeaderLength)
        return ErrCode::JxcResponseTooShort;
    fillResponseHeader(buf, header);
    return 0;
}

int decodeJxcCommandHeader(const VelmBuf_s* buf, JxcHeader* header)
{
    if (!buf || !header)
        return ErrCode::ProgrammingError;
    header->id = (uint32_t(byteAt(*buf, 0)) << 8) | byteAt(*buf, 2);
    header->part = 1;
    header->modelId = 0;
    header->serial = 0;
    header->error = 0;
    // The header is written before the length test, so it is filled even when the call reports a
    // mismatch.
    return presentLength(*buf) >= 3 ? 0 : ErrCode::JxcLengthMismatch;
}

void decodeKtfHeader(const VelmBufView& buf, JxcHeader& header)
{
    header.id = (uint32_t(byteAt(buf, 0)) << 8) | 0xFF;
    header.part = 1;
    header.modelId = 0;
    header.serial = 0;
    header.error = 0;
}

int beginJxcCommand(VelmBuf_s* buf, uint8_t payloadLength)
{
    if (!buf)
        return ErrCode::ProgrammingError;
    // Cleared before any test, so even a refused call leaves an empty buffer.
    buf->length = 0;
    buf->timestamp = 0;
    if (payloadLength > kJxcMaxCommandPayload)
        return ErrCode::JxcPayloadTooLarge;
    if (!hasStorage(buf))
        return ErrCode::BufferFull;
    put(buf, kJxcOperatingModeCommand);
    put(buf, static_cast<uint8_t>(payloadLength + 1));
    // Only the last put is checked: puts fill in order and stop at capacity, so the third succeeds
    // only if the first two did.
    return put(buf, kJxcOperatingModeMessageId) ? 0 : ErrCode::BufferFull;
}

int buildJxcGetOperatingMode(VelmBuf_s* buf)
{
    if (!buf)
        return ErrCode::ProgrammingError;
    buf->length = 0;
    buf->timestamp = 0;
    if (!hasStorage(buf))
        return ErrCode::BufferFull;
    put(buf, kJxcOperatingModeCommand);
    put(buf, 0x01);
    return put(buf, kJxcOperatingModeMessageId) ? 0 : ErrCode::BufferFull;
}

int buildJxcSetOperatingMode(VelmBuf_s* buf, uint16_t mode)
{
    const int rc = beginJxcCommand(buf, 2);
    if (rc != 0)
        return rc;
    const bool low = put(buf, static_cast<uint8_t>(mode));
    // The high byte is tried only after the low one fitted; mode 0x0102 gives A1 03 11 02 01.
    const bool high = low && put(buf, static_cast<uint8_t>(mode >> 8));
    return high ? 0 : ErrCode::ValueDoesNotFit;
}

int decodeJxcOperatingModeResponse(const VelmBufView& buf, JxcModeReply* reply)
{
    if (!reply)
        return ErrCode::ProgrammingError;
    if (!isJxcResponse(buf))
        return ErrCode::NotExpectedJxcResponse;
    fillResponseHeader(buf, reply->header);
    const size_t n = presentLength(buf);
    // Header and mode are set before the command, id and length tests, so a rejected reply still
    // leaves them filled; fewer than 16 bytes leave mode 0.
    reply->mode = n >= 16 ? u16At(buf, 14) : 0;
    // Only the reply to the operating-mode query carries a mode; any other
    // response of 16 bytes would be taken for one and later written back to
    // the device.
    if (byteAt(buf, 0) != kJxcOperatingModeResponse || byteAt(buf, 2) != kJxcOperatingModeMessageId)
        return ErrCode::NotExpectedJxcResponse;
    // Tested after the command and message id, so a wrong id is reported first, and before the
    // error word, so a short reply carrying an error still reads as a length mismatch.
    if (n != 16)
        return ErrCode::JxcLengthMismatch;
    if (reply->header.error != 0)
        return ErrCode::JxcResponseError;
    return 0;
}

} // namespace Velmora
