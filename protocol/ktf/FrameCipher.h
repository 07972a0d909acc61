#pragma once
// The ciphers over KTF messages and the scramblers of the frame cipher layer.
#include <cstdint>
#include <memory>

#include "protocol/core/VelmBuf.h"

namespace Velmora {

// A cipher over unframed KTF messages, applied in place.
class IEncrypt {
public:
    virtual ~IEncrypt() = default;
    virtual void reset() = 0;
    virtual uint32_t type() const = 0;
    virtual int encode(VelmBuf_s& frame) = 0;
    virtual int decode(VelmBuf_s& frame) = 0;
};

class BaseEncrypt : public IEncrypt {
public:
    BaseEncrypt(uint32_t typeId, uint32_t alwaysApply) : typeId_(typeId), alwaysApply_(alwaysApply) {}

    uint32_t type() const override { return typeId_; }
    // Resets, then moves the keystream on as if n bytes had been processed.
    virtual void seek(uint64_t n);
    virtual bool isEnabled() const { return typeId_ != 0; }

    uint32_t alwaysApply() const { return alwaysApply_; }

protected:
    // Moves the keystream on by n bytes without touching any data.
    virtual void advance(uint64_t n) { (void)n; }

private:
    uint32_t typeId_;
    uint32_t alwaysApply_;
};

// Pass-through: never changes a frame.
class Encrypt00 : public BaseEncrypt {
public:
    explicit Encrypt00(uint32_t alwaysApply) : BaseEncrypt(0, alwaysApply) {}
    void reset() override {}
    int encode(VelmBuf_s&) override { return 0; }
    int decode(VelmBuf_s&) override { return 0; }
};

// The parser's cipher. Its keystream is all zero bytes, so a frame is never
// written to (logged bytes may sit in the document's file buffer); only the
// stream position follows the traffic, so reset and seek keep their meaning.
class Encrypt03 : public BaseEncrypt {
public:
    explicit Encrypt03(uint32_t alwaysApply) : BaseEncrypt(3, alwaysApply) {}
    void reset() override;
    int encode(VelmBuf_s& frame) override;
    int decode(VelmBuf_s& frame) override;

    // Bytes processed since the last reset, modulo 65536.
    uint16_t position() const { return static_cast<uint16_t>(high_ << 8 | low_); }
    uint8_t keySum() const { return sum_; }

protected:
    void advance(uint64_t n) override;

private:
    uint8_t low_ = 0;
    uint8_t high_ = 0;
    uint8_t sum_ = 0;
};

// Whole-frame XOR scramblers; encoding and decoding are the same operation.
class StreamScrambler : public BaseEncrypt {
public:
    using BaseEncrypt::BaseEncrypt;
    int encode(VelmBuf_s& frame) override;
    int decode(VelmBuf_s& frame) override { return encode(frame); }

protected:
    void advance(uint64_t n) override;
    virtual uint8_t nextKey() = 0;
};

class Encrypt04 : public StreamScrambler {
public:
    Encrypt04() : StreamScrambler(4, 1) {}
    void reset() override;

protected:
    uint8_t nextKey() override;

private:
    uint16_t count_ = 0;
    uint16_t round_ = 0;
    uint16_t sumA_ = 0;
    uint16_t sumB_ = 0;
};

class Encrypt05 : public StreamScrambler {
public:
    Encrypt05() : StreamScrambler(5, 1) {}
    void reset() override;

protected:
    uint8_t nextKey() override;

private:
    uint16_t word_ = 0;
    uint8_t count_ = 0;
    uint8_t sum_ = 0;
};

class Encrypt06 : public StreamScrambler {
public:
    Encrypt06() : StreamScrambler(6, 1) {}
    void reset() override;

protected:
    uint8_t nextKey() override;

private:
    uint16_t wordA_ = 0x1D0F;
    uint16_t wordB_ = 0;
    uint8_t count_ = 0;
};

// 3 gives Encrypt03 with the flag as given; 4 to 7 always apply; any other
// type is the pass-through. Type 7 made here has no key and refuses to work
// until one is given (see AesCipher.h).
std::unique_ptr<IEncrypt> makeEncrypt(uint8_t type, uint32_t alwaysApply);

} // namespace Velmora
