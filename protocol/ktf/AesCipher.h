#pragma once
// The AES record cipher and the AES and random-number services it uses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "protocol/ktf/FrameCipher.h"
#include "protocol/core/VelmBuf.h"

namespace DeviceLib {

class IAES {
public:
    virtual ~IAES() = default;
    virtual void setKey(const uint8_t* key, unsigned bits) = 0;
    // CBC over length bytes (a multiple of 16); iv is the starting vector and
    // is left as given. 0, -1386 for a bad key length or input, -1 otherwise.
    virtual int encryptCbc(const uint8_t iv[16], size_t length, const uint8_t* in, uint8_t* out) = 0;
    virtual int decryptCbc(const uint8_t iv[16], size_t length, const uint8_t* in, uint8_t* out) = 0;
};

// AES over the mbedtls library, with its own copy of the key.
class AES_mbedtls_pimpl : public IAES {
public:
    AES_mbedtls_pimpl();
    ~AES_mbedtls_pimpl() override;
    AES_mbedtls_pimpl(const AES_mbedtls_pimpl&) = delete;
    AES_mbedtls_pimpl& operator=(const AES_mbedtls_pimpl&) = delete;

    void setKey(const uint8_t* key, unsigned bits) override;
    int encryptCbc(const uint8_t iv[16], size_t length, const uint8_t* in, uint8_t* out) override;
    int decryptCbc(const uint8_t iv[16], size_t length, const uint8_t* in, uint8_t* out) override;

private:
    int run(bool encrypt, const uint8_t iv[16], size_t length, const uint8_t* in, uint8_t* out);

    std::array<uint8_t, 32> key_{};
    unsigned bits_ = 0;
};

class IRandom {
public:
    virtual ~IRandom() = default;
    virtual uint32_t next() = 0;
};

class Random_pimpl;

// Draws from the platform's non-deterministic random device.
class Random : public IRandom {
public:
    Random();
    ~Random() override;
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;
    uint32_t next() override;

private:
    std::unique_ptr<Random_pimpl> impl_;
};

} // namespace DeviceLib

namespace Velmora {

using AesKey = std::array<uint8_t, 32>;

// Record layout: u32 plaintext length (little-endian), 16 alphanumeric IV
// characters, then the zero-padded AES-256-CBC ciphertext.
constexpr size_t kAesRecordHeader = 20;
constexpr size_t kAesRecordMaxCipherText = 0x40000;

// Both take an owning record (heap storage, as VelmBuf and velmBufInit make)
// and replace its storage; never pass a record made by velmBufWrap.
// Encoding returns 0, or a cipher failure code with the frame unchanged.
// rng draws the IV; none means a fresh DeviceLib::Random.
int aesEncodeRecord(VelmBuf_s& frame, const AesKey& key, DeviceLib::IRandom* rng = nullptr);
// Decoding returns 0 with the plaintext in place; an invalid record is
// emptied (no storage, all fields 0) and refused with -1386.
int aesDecodeRecord(VelmBuf_s& frame, const AesKey& key);

// AES record cipher. The program holds no key of its own: whoever makes one
// passes the key; without a key both directions leave the frame and return -1.
class Encrypt07 : public BaseEncrypt {
public:
    Encrypt07() : BaseEncrypt(7, 1) {}
    explicit Encrypt07(const AesKey& key) : BaseEncrypt(7, 1), key_(key) {}

    void reset() override {}
    int encode(VelmBuf_s& frame) override;
    int decode(VelmBuf_s& frame) override;
    bool hasKey() const { return key_.has_value(); }

private:
    std::optional<AesKey> key_;
};

} // namespace Velmora
