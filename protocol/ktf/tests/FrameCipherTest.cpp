/*
 * Checks the frame ciphers that makeEncrypt builds from a type byte and a flag. It covers which
 * concrete class and flag each type yields, and that types 0 and 3 never alter a frame. It checks
 * how type 3 moves its position only for the commands it acts on. It also checks that types 4, 5
 * and 6 scramble with a keystream that runs on across frames, can be repositioned with seek and is
 * undone by decoding. ReadOnlyFrame holds a frame in a page with write access removed, so a cipher
 * that stores into it crashes the test instead of passing.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <typeinfo>
#include <vector>

#include "protocol/ktf/AesCipher.h"
#include "protocol/ktf/FrameCipher.h"

using namespace Velmora;

namespace {

// A frame held in a page that cannot be written: any store into it faults.
class ReadOnlyFrame {
public:
    // Maps one anonymous page read-write, copies the frame in and only then removes write access,
    // because the copy itself needs it. The frame must fit in one page, which the short frames
    // used here do.
    explicit ReadOnlyFrame(const std::vector<uint8_t>& bytes)
    {
        size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        page_ = static_cast<uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        std::memcpy(page_, bytes.data(), bytes.size());
        mprotect(page_, size_, PROT_READ);
        // Length and capacity both equal the frame size, so the cipher sees exactly the frame and
        // no spare room.
        rec = VelmBuf_s{bytes.size(), bytes.size(), 0, page_};
    }
    // Unmapping here means rec.data must not be used once the frame goes out of scope.
    ~ReadOnlyFrame() { munmap(page_, size_); }
    // Reads the page back through rec.length, so a cipher that changed the length would also show
    // up as a mismatch.
    std::vector<uint8_t> bytes() const { return {page_, page_ + rec.length}; }

    VelmBuf_s rec{};

private:
    uint8_t* page_ = nullptr;
    size_t size_ = 0;
};

// Snapshot of the first length() bytes, used to compare a buffer before and after a cipher runs.
std::vector<uint8_t> bytesOf(const VelmBuf& b)
{
    return {b.data(), b.data() + b.length()};
}

} // namespace

TEST(MakeEncrypt, PicksTheClassAndTheFlag)
{
    struct Case {
        uint8_t type;
        uint32_t flag;
        const std::type_info& cls;
        uint32_t wantType;
        uint32_t wantFlag;
    };
    // Types 4 to 7 report flag 1 even when 0 is passed, while types 0 and 3 keep the flag they
    // were given. The unknown types 9 and 255 fall back to Encrypt00 with type 0 and also keep
    // their flag, 1 and 0 respectively.
    const Case cases[] = {
        {0, 1, typeid(Encrypt00), 0, 1}, {3, 0, typeid(Encrypt03), 3, 0}, {3, 1, typeid(Encrypt03), 3, 1},
        {4, 0, typeid(Encrypt04), 4, 1}, {5, 0, typeid(Encrypt05), 5, 1}, {6, 0, typeid(Encrypt06), 6, 1},
        {7, 0, typeid(Encrypt07), 7, 1}, {9, 1, typeid(Encrypt00), 0, 1}, {255, 0, typeid(Encrypt00), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        auto made = makeEncrypt(c.type, c.flag);
        ASSERT_NE(made, nullptr);
        // typeid on a reference to a polymorphic base gives the dynamic type, so this checks the
        // concrete class rather than IEncrypt.
        const IEncrypt& ref = *made;
        EXPECT_EQ(typeid(ref), c.cls);
        EXPECT_EQ(made->type(), c.wantType);
        auto* base = dynamic_cast<BaseEncrypt*>(made.get());
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->alwaysApply(), c.wantFlag);
        // Only a result of type 0 is expected to be disabled, and that includes the fallback for
        // unknown types.
        EXPECT_EQ(base->isEnabled(), c.wantType != 0);
    }
}

// The parser hands logged frames, possibly inside the file buffer, to these two.
TEST(FrameCipher, PassThroughAndType3NeverWriteTheFrame)
{
    const std::vector<uint8_t> a7 = {0xA7, 0x06, 0x10, 0x00, 0x22, 0x33, 0x44, 0x55};
    const std::vector<uint8_t> a8 = {0xA8, 0x03, 0x01, 0x02, 0x03};
    for (uint8_t type : {0, 3}) {
        for (uint32_t flag : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " flag " << flag);
            auto cipher = makeEncrypt(type, flag);
            for (const auto& bytes : {a7, a8}) {
                ReadOnlyFrame frame(bytes);
                // For every mix of type 0 or 3 with flag 0 or 1, both directions must report 0 and
                // leave bytes and length unchanged; a store into the frame would fault here.
                EXPECT_EQ(cipher->decode(frame.rec), 0);
                EXPECT_EQ(cipher->encode(frame.rec), 0);
                EXPECT_EQ(frame.bytes(), bytes);
                EXPECT_EQ(frame.rec.length, bytes.size());
            }
        }
    }
}

TEST(FrameCipher, Type3FollowsItsCommandsAndSeeks)
{
    const std::vector<uint8_t> a7(12, 0xA7);   // 10 bytes past the length byte
    const std::vector<uint8_t> a8(7, 0xA8);    // 5
    const std::vector<uint8_t> other(9, 0xA5); // 7

    // With flag 0 the cipher counts only frames whose command it acts on. Decode takes the 10
    // bytes of the 0xA7 frame, then encode adds the 5 of the 0xA8 frame, giving 15.
    Encrypt03 selective(0);
    ReadOnlyFrame f7(a7), f8(a8), fo(other);
    selective.decode(f7.rec);
    selective.decode(f8.rec);
    selective.decode(fo.rec);
    EXPECT_EQ(selective.position(), 10); // decode applies to 0xA7 only
    selective.encode(f7.rec);
    selective.encode(f8.rec);
    EXPECT_EQ(selective.position(), 15); // encode to 0xA8 only

    // With flag 1 decode counts every frame, whatever its command: 10 + 5 + 7 = 22.
    Encrypt03 always(1);
    always.decode(f7.rec);
    always.decode(f8.rec);
    always.decode(fo.rec);
    EXPECT_EQ(always.position(), 22);

    Encrypt03 sought(0);
    sought.decode(f7.rec);
    // Seeking from 10 straight to 22 must give the same position and key sum as decoding through
    // to 22, so the key state depends only on the position reached.
    sought.seek(22);
    EXPECT_EQ(sought.position(), always.position());
    EXPECT_EQ(sought.keySum(), always.keySum());
    always.reset();
    EXPECT_EQ(always.position(), 0);
    EXPECT_EQ(always.keySum(), 0);

    // An empty record with no data must succeed and leave the position at 0.
    VelmBuf_s empty{0, 0, 0, nullptr};
    EXPECT_EQ(always.decode(empty), 0);
    EXPECT_EQ(always.position(), 0);
}

TEST(FrameCipher, ScramblersAreTheirOwnInverseAndSeekable)
{
    std::vector<uint8_t> plain(40);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 37 + 1);
    for (uint8_t type : {4, 5, 6}) {
        SCOPED_TRACE(int(type));
        auto sender = makeEncrypt(type, 0);
        auto receiver = makeEncrypt(type, 0);

        // The 40 bytes are split into 25 and 15. One sender encodes both in order, so the second
        // frame is scrambled with keystream bytes 25 to 39.
        VelmBuf first(plain.data(), 25, 25);
        VelmBuf second(plain.data() + 25, 15, 15);
        sender->encode(*first.record());
        sender->encode(*second.record());
        EXPECT_NE(bytesOf(first), std::vector<uint8_t>(plain.begin(), plain.begin() + 25));

        // The keystream runs on across frames: the second frame needs the receiver at byte 25.
        auto* seeker = dynamic_cast<BaseEncrypt*>(receiver.get());
        ASSERT_NE(seeker, nullptr);
        seeker->seek(25);
        // Decoding a separate buffer leaves second still encoded for the in-order run after reset.
        VelmBuf secondCopy(second);
        receiver->decode(*secondCopy.record());
        EXPECT_EQ(bytesOf(secondCopy), std::vector<uint8_t>(plain.begin() + 25, plain.end()));

        // After reset the receiver starts again at byte 0, so decoding both frames in order must
        // restore the whole plaintext.
        receiver->reset();
        receiver->decode(*first.record());
        receiver->decode(*second.record());
        EXPECT_EQ(bytesOf(first), std::vector<uint8_t>(plain.begin(), plain.begin() + 25));
        EXPECT_EQ(bytesOf(second), std::vector<uint8_t>(plain.begin() + 25, plain.end()));
    }
}

TEST(FrameCipher, DifferentTypesScrambleDifferently)
{
    // From the same zero bytes, the outputs of types 4, 5 and 6 must differ pairwise; each new
    // output is compared with every earlier one.
    const std::vector<uint8_t> plain(32, 0);
    std::vector<std::vector<uint8_t>> seen;
    for (uint8_t type : {4, 5, 6}) {
        VelmBuf b(plain.data(), plain.size(), plain.size());
        makeEncrypt(type, 0)->encode(*b.record());
        for (const auto& other : seen)
            EXPECT_NE(bytesOf(b), other) << int(type);
        seen.push_back(bytesOf(b));
    }
}
