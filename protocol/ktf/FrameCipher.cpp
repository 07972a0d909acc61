/*
 * Implements the message ciphers declared alongside. Encrypt03 only counts bytes and never writes
 * to a frame, while Encrypt04 to Encrypt06 XOR one key byte into each data byte, and their shared
 * StreamScrambler supplies encode, decode and skipping. Each cipher keeps its position across
 * calls, so frames must reach it in the order they were sent.
 */
#include "protocol/ktf/FrameCipher.h"

#include "protocol/ktf/AesCipher.h"
#include "protocol/core/KtfCommand.h"

namespace Velmora {

void BaseEncrypt::seek(uint64_t n)
{
    // reset comes first so seek lands n bytes from the start whatever the current position; for
    // the scramblers advance costs one nextKey call per byte.
    reset();
    advance(n);
}

// --- type 3 -----------------------------------------------------------------

void Encrypt03::reset()
{
    low_ = high_ = sum_ = 0;
}

void Encrypt03::advance(uint64_t n)
{
    // The position is two byte counters; whole laps of 65536 change nothing.
    n %= 65536;
    for (uint64_t i = 0; i < n; ++i) {
        if (++low_ == 0)
            ++high_;
        sum_ = static_cast<uint8_t>(sum_ + low_ + high_);
    }
}

int Encrypt03::encode(VelmBuf_s& frame)
{
    if (frame.data == nullptr || frame.length < 1)
        return 0;
    // The command and length bytes are not counted: a 16-byte frame moves the position by 14, and
    // frames of one or two bytes leave it where it was.
    if (alwaysApply() != 0 || frame.data[0] == KtfCommand::JxcBootCCommand)
        advance(frame.length > 2 ? frame.length - 2 : 0);
    return 0;
}

int Encrypt03::decode(VelmBuf_s& frame)
{
    if (frame.data == nullptr || frame.length < 1)
        return 0;
    if (alwaysApply() != 0 || frame.data[0] == KtfCommand::JxcBootCResponse)
        advance(frame.length > 2 ? frame.length - 2 : 0);
    return 0;
}

// --- types 4 to 6 -------------------------------------------------------------

int StreamScrambler::encode(VelmBuf_s& frame)
{
    if (frame.data == nullptr)
        return 0;
    // Each byte takes the next key, so the keystream runs on from one frame into the next rather
    // than restarting.
    for (size_t i = 0; i < frame.length; ++i)
        frame.data[i] ^= nextKey();
    return 0;
}

void StreamScrambler::advance(uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        (void)nextKey();
}

namespace {
constexpr uint8_t kMix[16] = {0x3A, 0xC5, 0x71, 0x0E, 0x9B, 0x54, 0xE2, 0x2D,
                              0x86, 0x4F, 0xB8, 0x13, 0x6C, 0xD7, 0x20, 0xF9};
constexpr char kPhrase[] = "Velmora frame scrambler";
constexpr unsigned kPhraseLength = sizeof(kPhrase) - 1;
} // namespace

void Encrypt04::reset()
{
    count_ = round_ = sumA_ = sumB_ = 0;
}

uint8_t Encrypt04::nextKey()
{
    sumA_ = static_cast<uint16_t>(sumA_ + count_ * 31u + 7u);
    sumB_ = static_cast<uint16_t>(sumB_ + sumA_ + kMix[count_ & 15]);
    if (++count_ == 0)
        ++round_;
    return static_cast<uint8_t>((sumA_ ^ (sumB_ >> 8) ^ round_) & 0xFF);
}

void Encrypt05::reset()
{
    word_ = 0;
    count_ = sum_ = 0;
}

uint8_t Encrypt05::nextKey()
{
    // After reset word_ runs 0, 74, 5624 (times 75 plus 74, modulo 65536); count_ is raised before
    // kMix is indexed, so the first key uses entry 1.
    word_ = static_cast<uint16_t>(word_ * 75u + 74u);
    sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(kPhrase[count_ % kPhraseLength]));
    ++count_;
    return static_cast<uint8_t>((word_ >> 8) ^ sum_ ^ kMix[count_ & 15]);
}

void Encrypt06::reset()
{
    wordA_ = 0x1D0F;
    wordB_ = 0;
    count_ = 0;
}

uint8_t Encrypt06::nextKey()
{
    // A right-shifting 16-bit register that folds in 0xB400 when the value was odd: the seed
    // 0x1D0F becomes 0x0E87 ^ 0xB400 = 0xBA87 on the first key.
    wordA_ = static_cast<uint16_t>((wordA_ >> 1) ^ ((wordA_ & 1u) ? 0xB400u : 0u));
    wordB_ = static_cast<uint16_t>(wordB_ + wordA_ + count_);
    ++count_;
    return static_cast<uint8_t>(wordA_ ^ (wordB_ >> 8) ^ static_cast<uint8_t>(kPhrase[count_ % kPhraseLength]));
}

std::unique_ptr<IEncrypt> makeEncrypt(uint8_t type, uint32_t alwaysApply)
{
    std::unique_ptr<BaseEncrypt> made;
    switch (type) {
    case 3: made = std::make_unique<Encrypt03>(alwaysApply); break;
    case 4: made = std::make_unique<Encrypt04>(); break;
    case 5: made = std::make_unique<Encrypt05>(); break;
    case 6: made = std::make_unique<Encrypt06>(); break;
    case 7: made = std::make_unique<Encrypt07>(); break;
    default: made = std::make_unique<Encrypt00>(alwaysApply); break;
    }
    // Every cipher is handed out already reset, so its first frame starts the keystream from its
    // start state.
    made->reset();
    return made;
}

} // namespace Velmora
