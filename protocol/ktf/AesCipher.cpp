/*
 * Runs AES through mbedtls behind IAES and draws random words from std::random_device, using both
 * to turn an owning record's bytes into a sealed record and back. Encoding draws 16 IV characters,
 * zero-pads a copy of the bytes to whole blocks, writes the length and IV, encrypts after them and
 * swaps the frame's storage for the result. Decoding checks the record's shape, decrypts into
 * scratch space, keeps only the stated number of bytes and swaps them in, emptying the frame on
 * any failure. Encrypt07 forwards both directions only while it holds a key.
 */
#include "protocol/ktf/AesCipher.h"

#include <mbedtls/aes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "protocol/core/ByteRead.h"
#include "protocol/core/DesktopErr.h"

namespace DeviceLib {

// --- AES over mbedtls -------------------------------------------------------

AES_mbedtls_pimpl::AES_mbedtls_pimpl() = default;

AES_mbedtls_pimpl::~AES_mbedtls_pimpl()
{
    std::fill(key_.begin(), key_.end(), uint8_t{0});
}

void AES_mbedtls_pimpl::setKey(const uint8_t* key, unsigned bits)
{
    // Clearing first means a shorter key leaves no bytes of an earlier, longer one. At most 32
    // bytes are copied, for example 16 for 128 bits. A null key sets 0 bits, which the key setup
    // in run refuses.
    std::fill(key_.begin(), key_.end(), uint8_t{0});
    bits_ = key == nullptr ? 0 : bits;
    if (key != nullptr)
        std::memcpy(key_.data(), key, std::min<size_t>(bits / 8, key_.size()));
}

int AES_mbedtls_pimpl::encryptCbc(const uint8_t iv[16], size_t length, const uint8_t* in, uint8_t* out)
{
    return run(true, iv, length, in, out);
}

int AES_mbedtls_pimpl::decryptCbc(const uint8_t iv[16], size_t length, const uint8_t* in, uint8_t* out)
{
    return run(false, iv, length, in, out);
}

int AES_mbedtls_pimpl::run(bool encrypt, const uint8_t iv[16], size_t length, const uint8_t* in, uint8_t* out)
{
    // A key longer than the copy we keep is refused like any other bad length.
    const unsigned bits = bits_ > key_.size() * 8 ? 0 : bits_;
    // A context is set up and freed within each call, so no key schedule outlives the call,
    // whether it succeeds or fails.
    mbedtls_aes_context ctx;
    mbedtls_aes_init(&ctx);
    int rc = encrypt ? mbedtls_aes_setkey_enc(&ctx, key_.data(), bits)
                     : mbedtls_aes_setkey_dec(&ctx, key_.data(), bits);
    if (rc == 0) {
        // The library moves the vector along the chain; the caller's stays put.
        uint8_t chain[16];
        std::memcpy(chain, iv, sizeof chain);
        rc = mbedtls_aes_crypt_cbc(&ctx, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, length, chain, in,
                                   out);
    }
    mbedtls_aes_free(&ctx);
    if (rc == 0)
        return 0;
    // The three mbedtls input errors map to CipherBadInput; any other failure becomes Generic.
    if (rc == MBEDTLS_ERR_AES_INVALID_KEY_LENGTH || rc == MBEDTLS_ERR_AES_INVALID_INPUT_LENGTH ||
        rc == MBEDTLS_ERR_AES_BAD_INPUT_DATA)
        return Velmora::ErrCode::CipherBadInput;
    return Velmora::ErrCode::Generic;
}

// --- random source ----------------------------------------------------------

class Random_pimpl {
public:
    uint32_t next() { return static_cast<uint32_t>(device()); }

private:
    std::random_device device;
};

Random::Random() : impl_(std::make_unique<Random_pimpl>()) {}
Random::~Random() = default;

uint32_t Random::next()
{
    return impl_->next();
}

} // namespace DeviceLib

namespace Velmora {

namespace {

constexpr char kIvAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
static_assert(sizeof(kIvAlphabet) - 1 == 62);

// Takes the bytes of each 32-bit draw, low byte first, skipping refused ones, until 16 characters
// are placed, so the number of draws depends on the values.
void drawIv(DeviceLib::IRandom& rng, uint8_t iv[16])
{
    int got = 0;
    while (got < 16) {
        const uint32_t v = rng.next();
        for (int b = 0; b < 4 && got < 16; ++b) {
            const uint8_t byte = static_cast<uint8_t>(v >> (8 * b));
            // Bytes above 247 would favour the first characters.
            if (byte > 247)
                continue;
            // The 248 values kept, 0 to 247, are four times 62, so each character gets exactly
            // four of them.
            iv[got++] = static_cast<uint8_t>(kIvAlphabet[byte % 62]);
        }
    }
}

void putU32LE(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Hands the record new storage (which may be null for no bytes).
void replaceStorage(VelmBuf_s& frame, uint8_t* storage, size_t length)
{
    // Frees the old storage, so the frame must own it; a null storage leaves length and capacity
    // at 0.
    std::free(frame.data);
    frame.data = storage;
    frame.length = frame.capacity = storage != nullptr ? length : 0;
    frame.timestamp = 0;
}

} // namespace

int aesEncodeRecord(VelmBuf_s& frame, const AesKey& key, DeviceLib::IRandom* rng)
{
    const size_t n = frame.data != nullptr ? frame.length : 0;
    // Rounds up to whole blocks: 5 bytes pad to 16, 16 stay 16, and 0 stays 0.
    const size_t padded = (n + 15) / 16 * 16;
    // Never produce a record the decoder would refuse.
    if (padded > kAesRecordMaxCipherText)
        return ErrCode::CipherBadInput;

    uint8_t iv[16];
    if (rng != nullptr) {
        drawIv(*rng, iv);
    } else {
        DeviceLib::Random fresh;
        drawIv(fresh, iv);
    }

    // Zero-filled so the padding is zeros; the length in the header tells the decoder where to
    // cut.
    std::vector<uint8_t> plain(padded, 0);
    if (n > 0)
        std::memcpy(plain.data(), frame.data, n);

    const size_t recordLength = kAesRecordHeader + padded;
    auto* record = static_cast<uint8_t*>(std::malloc(recordLength));
    if (record == nullptr)
        return ErrCode::NoStorage;
    putU32LE(record, static_cast<uint32_t>(n));
    std::memcpy(record + 4, iv, 16);

    DeviceLib::AES_mbedtls_pimpl aes;
    aes.setKey(key.data(), 256);
    const int rc = aes.encryptCbc(iv, padded, plain.data(), record + kAesRecordHeader);
    std::fill(plain.begin(), plain.end(), uint8_t{0});
    // On failure the new record is freed and the frame keeps its bytes, as it also does on the two
    // earlier returns.
    if (rc != 0) {
        std::free(record);
        return rc;
    }
    replaceStorage(frame, record, recordLength);
    return 0;
}

int aesDecodeRecord(VelmBuf_s& frame, const AesKey& key)
{
    const size_t m = frame.data != nullptr ? frame.length : 0;
    // A 52-byte record holds 32 ciphertext bytes; a record of 20 bytes or fewer gives 0.
    const size_t cipherLength = m > kAesRecordHeader ? m - kAesRecordHeader : 0;
    // A bare header is the record of an empty frame; it decodes to nothing.
    const bool shapeOk = m >= kAesRecordHeader && cipherLength % 16 == 0 &&
                         cipherLength <= kAesRecordMaxCipherText && readU32LE(frame.data, 0) <= cipherLength;
    // readU32LE runs only once the record is known to hold its header. A stated length within
    // cipherLength keeps the later copy inside plain.
    if (!shapeOk) {
        velmBufFree(&frame);
        return ErrCode::CipherBadInput;
    }
    const size_t n = readU32LE(frame.data, 0);

    std::vector<uint8_t> plain(cipherLength);
    DeviceLib::AES_mbedtls_pimpl aes;
    aes.setKey(key.data(), 256);
    // The IV is read from the record's own bytes 4 to 19. Decryption goes to a separate vector
    // because the frame's storage is replaced afterwards.
    const int rc = aes.decryptCbc(frame.data + 4, cipherLength, frame.data + kAesRecordHeader, plain.data());
    if (rc != 0) {
        velmBufFree(&frame);
        return rc;
    }

    // A stated length of 0 gives no storage, so the frame ends with length and capacity 0.
    uint8_t* storage = nullptr;
    if (n > 0) {
        storage = static_cast<uint8_t*>(std::malloc(n));
        if (storage == nullptr) {
            velmBufFree(&frame);
            return ErrCode::NoStorage;
        }
        std::memcpy(storage, plain.data(), n);
    }
    std::fill(plain.begin(), plain.end(), uint8_t{0});
    replaceStorage(frame, storage, n);
    return 0;
}

int Encrypt07::encode(VelmBuf_s& frame)
{
    return key_ ? aesEncodeRecord(frame, *key_) : ErrCode::Generic;
}

int Encrypt07::decode(VelmBuf_s& frame)
{
    return key_ ? aesDecodeRecord(frame, *key_) : ErrCode::Generic;
}

} // namespace Velmora
