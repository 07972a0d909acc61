#pragma once
// One NMEA 0183 sentence as logged (plain, or wrapped in a KTF 0x9D message),
// split into tokens and fields against the catalogue.
#include "protocol/core/IMessage.h"
#include "protocol/n183/LibN183.h"
#include "protocol/n183/N183FieldInfo.h"
#include "protocol/n183/N183Tokens.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmora {

// Room for a sentence and its terminating zero; longer ones are not kept.
constexpr size_t kN183SentenceCapacity = 400;
// The KTF command that wraps a sentence: 0x9D, a length byte, the sentence.
constexpr uint8_t kKtfN183Command = 0x9D;

// Not synchronised: a message is used by one thread at a time. Its tokens
// and fields point into its own text, so a copy (or move) parses its own.
class N183Msg : public IMessageObject {
public:
    N183Msg();
    // Skips a KTF 0x9D wrapper; a sentence of 400 bytes or more, or none at
    // all, leaves the message empty. Never reads past the buffer.
    explicit N183Msg(const VelmBuf_s& buffer);
    // The sentence text as logged, with or without its line end.
    explicit N183Msg(std::string_view sentence, uint32_t timestamp = 0);
    N183Msg(const N183Msg& other);
    N183Msg& operator=(const N183Msg& other);
    ~N183Msg() override;

    // Tokenises, finds the definition and lays out the fields; once.
    void parse();

    uint32_t timestamp() const { return timestamp_; }
    uint32_t length() const { return length_; }
    const N183Tokens& tokens() const { return tokens_; }
    // Token i (0 is the address), empty when there is none.
    std::string_view token(uint64_t i) const { return tokens_.token(i); }
    // The length of a sentence that was too long to keep; 0 for any other.
    uint64_t discardedLength() const { return discardedLength_; }

    const LibN183Sentence_s* definition() const { return definition_; }
    std::string sentenceName() const;
    std::string talker() const;
    std::string formatter() const;
    uint64_t fieldCount() const { return fields_.size(); }
    // An empty field (number 0, no definition) past the list.
    const N183FieldInfo& fieldAt(uint64_t i) const;
    // Data token i + 1, empty when there is none.
    std::string fieldText(uint64_t i) const;
    // The data tokens joined with ",".
    std::string fieldsText() const;
    // The sentence up to its terminating zero.
    std::string text() const;
    // The same, over the message's own storage; tokens are views into it.
    std::string_view textView() const;
    std::string lengthText() const;
    // A "!PVMQB" sentence: a KTF message 6-bit encoded.
    bool isEncodedBinary() const;

    std::string key() override;
    std::shared_ptr<VelmBuf> toVelmBuf() override;
    // The message's grid, made on the first call over a copy of the message
    // and kept: every call gives the same grid.
    GridPtr makeGridAdapter() override;

private:
    void assignText(const uint8_t* bytes, size_t length);
    void buildFieldList();

    uint32_t timestamp_ = 0;
    uint32_t length_ = 0;
    char sentence_[kN183SentenceCapacity] = {};
    N183Tokens tokens_;
    const LibN183Sentence_s* definition_ = nullptr;
    std::vector<N183FieldInfo> fields_;
    bool parsed_ = false;
    uint64_t discardedLength_ = 0;
    GridPtr gridAdapter_;
};

// Makes the grid adapter of a message; registered by the adapters layer
// (registerMessageAdapters). Without one, makeGridAdapter gives a NullGrid.
using N183MsgGridMaker = GridPtr (*)(const N183Msg&);
void setN183MsgGridMaker(N183MsgGridMaker maker);

} // namespace Velmora
