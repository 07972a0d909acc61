/*
 * Checks the AES-256-CBC wrapper against fixed vectors and its input checks, then the record
 * format built on it. A record is a 4-byte little-endian plain length, 16 alphanumeric IV
 * characters and the ciphertext in whole 16-byte blocks. Record calls encode and decode in place
 * through a VelmBuf's record, so each check reads the buffer after the call. A record that fails
 * to decode leaves its buffer freed. The last test drives the same format through Encrypt07
 * objects, which need a key to do anything.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/ktf/AesCipher.h"
#include "protocol/core/DesktopErr.h"

using namespace Velmora;

namespace {

// Reads two hex digits per byte; a trailing odd digit is dropped because the loop needs both
// characters of a pair.
std::vector<uint8_t> hex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// A fixed non-zero key whose bytes rise by 3 from 0xA0: key[0] is 0xA0, key[1] is 0xA3, key[2] is
// 0xA6.
AesKey testKey()
{
    AesKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(0xA0 + i * 3);
    return key;
}

std::vector<uint8_t> bytesOf(const VelmBuf& b)
{
    return {b.data(), b.data() + b.length()};
}

// Reads the little-endian plain length at the front of a record. Byte 3 is cast first so that
// shifting a byte of 0x80 or more left by 24 stays in unsigned range.
uint32_t storedLength(const VelmBuf& b)
{
    return b.data()[0] | b.data()[1] << 8 | b.data()[2] << 16 | static_cast<uint32_t>(b.data()[3]) << 24;
}

// Hands out the scripted words in turn and starts over after the last, so the IV can draw more
// words than were given. The list must not be empty, since the index is taken modulo its size.
class ScriptedRandom : public DeviceLib::IRandom {
public:
    explicit ScriptedRandom(std::vector<uint32_t> values) : values_(std::move(values)) {}
    uint32_t next() override { return values_[at_++ % values_.size()]; }

private:
    std::vector<uint32_t> values_;
    size_t at_ = 0;
};

} // namespace

// Published CBC-AES256 example vectors (NIST SP 800-38A, F.2.5 and F.2.6).
TEST(AesMbedtls, MatchesThePublishedCbcVectors)
{
    const auto key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = hex("000102030405060708090a0b0c0d0e0f");
    const auto plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const auto cipher = hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");

    DeviceLib::AES_mbedtls_pimpl aes;
    aes.setKey(key.data(), 256);
    std::vector<uint8_t> out(plain.size());
    ASSERT_EQ(aes.encryptCbc(iv.data(), plain.size(), plain.data(), out.data()), 0);
    EXPECT_EQ(out, cipher);
    std::vector<uint8_t> back(cipher.size());
    ASSERT_EQ(aes.decryptCbc(iv.data(), cipher.size(), cipher.data(), back.data()), 0);
    EXPECT_EQ(back, plain);
    // The IV passed to both calls is still the starting one, so one IV served both encryption and
    // decryption.
    EXPECT_EQ(iv, hex("000102030405060708090a0b0c0d0e0f"));
}

TEST(AesMbedtls, BadKeyLengthOrInputIsRefused)
{
    const auto key = testKey();
    const std::vector<uint8_t> iv(16, 0);
    std::vector<uint8_t> in(32, 1), out(32);

    DeviceLib::AES_mbedtls_pimpl aes;
    aes.setKey(key.data(), 100);
    // Key lengths other than 256 bits show up as a refusal at the cipher call; setKey's own result
    // is not checked.
    EXPECT_EQ(aes.encryptCbc(iv.data(), 16, in.data(), out.data()), ErrCode::CipherBadInput);
    aes.setKey(key.data(), 512);
    EXPECT_EQ(aes.decryptCbc(iv.data(), 16, in.data(), out.data()), ErrCode::CipherBadInput);
    aes.setKey(key.data(), 256);
    // 17 bytes is not a whole number of 16-byte blocks.
    EXPECT_EQ(aes.encryptCbc(iv.data(), 17, in.data(), out.data()), ErrCode::CipherBadInput);
    // After a good setKey, the earlier bad lengths leave no trace and 16 bytes decrypt.
    EXPECT_EQ(aes.decryptCbc(iv.data(), 16, in.data(), out.data()), 0);
}

TEST(AesRecord, SizesHeaderAndRoundTrip)
{
    const AesKey key = testKey();
    struct Case {
        size_t plain;
        size_t record;
    };
    // Record length is 20 header bytes plus the plain length rounded up to 16. So 0 gives 20, 1
    // and 16 give 36, 17 gives 52, and 300 gives 20 + 304 = 324.
    for (const Case c : {Case{0, 20}, Case{1, 36}, Case{16, 36}, Case{17, 52}, Case{300, 324}}) {
        SCOPED_TRACE(c.plain);
        std::vector<uint8_t> plain(c.plain);
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<uint8_t>(i * 7 + 3);
        VelmBuf b(plain.data(), plain.size(), plain.size());
        // A non-zero timestamp set before each call shows that encoding and decoding both reset it
        // to 0.
        b.setTimestamp(1234);

        ASSERT_EQ(aesEncodeRecord(*b.record(), key), 0);
        ASSERT_EQ(b.length(), c.record);
        EXPECT_EQ(b.timestamp(), 0u);
        EXPECT_EQ(storedLength(b), c.plain);
        // Bytes 4 to 19 hold the IV, drawn as alphanumeric characters.
        for (int i = 4; i < 20; ++i)
            EXPECT_TRUE(std::isalnum(b.data()[i])) << i;
        // From one full block on, the first ciphertext block must differ from the plain bytes it
        // hides.
        if (c.plain >= 16) {
            EXPECT_NE(std::vector<uint8_t>(b.data() + 20, b.data() + 36),
                      std::vector<uint8_t>(plain.begin(), plain.begin() + 16));
        }

        b.setTimestamp(99);
        ASSERT_EQ(aesDecodeRecord(*b.record(), key), 0);
        EXPECT_EQ(bytesOf(b), plain);
        EXPECT_EQ(b.timestamp(), 0u);
    }
}

TEST(AesRecord, IvSkipsBiasedBytesAndUsesLowBytesFirst)
{
    // 0xFFFFFF00: only the low byte (0) is usable; 0x3E3D3C01 gives 1, 60, 61, 62.
    ScriptedRandom rng({0xFFFFFF00u, 0x3E3D3C01u, 0xF8F9FAFBu, 0x05040302u});
    VelmBuf b(3);
    // The third argument replaces the random source used for the IV characters.
    ASSERT_EQ(aesEncodeRecord(*b.record(), testKey(), &rng), 0);
    // Per lap: "0", "1yz0", nothing, "2345"; laps repeat until 16 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 4), 16), "01yz0234501yz023");
}

TEST(AesRecord, InvalidRecordsAreEmptiedAndRefused)
{
    const AesKey key = testKey();
    VelmBuf good(reinterpret_cast<const uint8_t*>("seventeen bytes!!"), 17, 17);
    ASSERT_EQ(aesEncodeRecord(*good.record(), key), 0);
    ASSERT_EQ(good.length(), 52u);

    auto claimsMore = bytesOf(good);
    // Byte 0 is the low byte of the stored length, which now claims 33 bytes against 32 ciphertext
    // bytes.
    claimsMore[0] = 33; // more than the 32 ciphertext bytes
    // Stored length 0 and 0x40010 ciphertext bytes: whole blocks, but 16 past 256 KiB, so only the
    // size limit refuses it.
    auto oversized = std::vector<uint8_t>(20 + 0x40010, 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The 20-byte header alone still stores 17 as its length, with no ciphertext behind it.
    const Case cases[] = {
        {"header only", std::vector<uint8_t>(good.data(), good.data() + 20)},
        {"ciphertext not whole blocks", std::vector<uint8_t>(good.data(), good.data() + 37)},
        {"stored length beyond ciphertext", claimsMore},
        {"ciphertext above 256 KiB", oversized},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VelmBuf b(c.bytes.data(), c.bytes.size(), c.bytes.size());
        EXPECT_EQ(aesDecodeRecord(*b.record(), key), ErrCode::CipherBadInput);
        // A refused record leaves the buffer freed and reset rather than half decoded.
        EXPECT_EQ(b.data(), nullptr);
        EXPECT_EQ(b.length(), 0u);
        EXPECT_EQ(b.capacity(), 0u);
        EXPECT_EQ(b.timestamp(), 0u);
    }
}

TEST(AesRecord, RecordCipherNeedsItsCreatorsKey)
{
    const std::vector<uint8_t> frame = {0xA7, 0x03, 0x10, 0x20, 0x30};

    // Made with 0 as its second argument, this object holds no key. Both directions fail with
    // Generic and leave the frame as it was.
    auto keyless = makeEncrypt(7, 0);
    VelmBuf untouched(frame.data(), frame.size(), frame.size());
    EXPECT_EQ(keyless->encode(*untouched.record()), ErrCode::Generic);
    EXPECT_EQ(keyless->decode(*untouched.record()), ErrCode::Generic);
    EXPECT_EQ(bytesOf(untouched), frame);

    Encrypt07 sender(testKey());
    Encrypt07 receiver(testKey());
    VelmBuf b(frame.data(), frame.size(), frame.size());
    ASSERT_EQ(sender.encode(*b.record()), 0);
    // 5 plain bytes become 20 header bytes plus one 16-byte block.
    EXPECT_EQ(b.length(), 36u);
    ASSERT_EQ(receiver.decode(*b.record()), 0);
    EXPECT_EQ(bytesOf(b), frame);

    AesKey otherKey = testKey();
    otherKey[0] ^= 1;
    Encrypt07 stranger(otherKey);
    ASSERT_EQ(sender.encode(*b.record()), 0);
    // A wrong key is not detected: decoding succeeds but yields other bytes.
    ASSERT_EQ(stranger.decode(*b.record()), 0);
    EXPECT_NE(bytesOf(b), frame);
}
