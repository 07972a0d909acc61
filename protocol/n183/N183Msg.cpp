/*
 * Holds one NMEA 0183 sentence in a fixed 400-byte array, splits it into tokens, looks up its
 * catalogue definition by formatter and lays field objects over the data tokens. Every constructor
 * fills or empties the array through assignText and then calls parse, which runs once because
 * parsed_ guards it. Tokens are views into the array and fields hold a pointer to the message, so
 * copying and assignment copy the raw bytes and parse again. toVelmBuf wraps the text back into a
 * KTF 0x9D message. Grids come from a maker registered at run time, and the first one made is
 * kept.
 */
#include "protocol/n183/N183Msg.h"

#include "grid/NullGrid.h"
#include "platform/Format.h"
#include "protocol/core/KtfCommand.h"

#include <atomic>
#include <cstring>

namespace Velmora {

namespace {

// The adapters sit in a layer above this one and register their maker here.
std::atomic<N183MsgGridMaker> gridMaker {nullptr};

// Only these six characters are compared by isEncodedBinary; the array's terminating zero is not.
constexpr char kEncodedBinaryStart[] = "!PVMQB";
// The longest sentence a KTF 0x9D message carries with room for its header.
constexpr uint32_t kKtfN183MaxSentence = 250;
// The buffer toVelmBuf allocates: the command byte, the length byte and a sentence of up to 250
// characters use at most 252 of it.
constexpr size_t kKtfN183BufferCapacity = 255;

} // namespace

// The maker is loaded again on every makeGridAdapter call, so one registered later applies to
// every message whose grid has not been made yet.
void setN183MsgGridMaker(N183MsgGridMaker maker) { gridMaker.store(maker); }

// Nothing is assigned, so parse runs over empty text and leaves no tokens, no definition and no
// fields.
N183Msg::N183Msg() { parse(); }

N183Msg::N183Msg(VelmBufView buffer)
{
    const uint8_t* bytes = buffer.data;
    // Null data counts as an empty buffer whatever its length says.
    size_t n = bytes != nullptr ? buffer.length : 0;
    // A first byte equal to the KTF sentence command marks the wrapper: that byte and the length
    // byte after it are skipped. The length byte is not checked, and the rest of the buffer is
    // taken as the sentence.
    if (n > 0 && bytes[0] == KtfCommand::N183Sentence) {
        // Never more header than there are bytes: {0x9D} drops one byte and {0x9D, 0x00} drops
        // two, and both leave n at 0.
        const size_t header = n < 2 ? n : 2;
        bytes += header;
        n -= header;
    }
    assignText(bytes, n);
    // The timestamp is kept only together with text, so an empty or dropped sentence keeps 0.
    if (length_ != 0)
        timestamp_ = buffer.timestamp;
    parse();
}

N183Msg::N183Msg(std::string_view sentence, uint32_t timestamp)
{
    // The view need not be zero-terminated, because assignText copies exactly size bytes.
    assignText(reinterpret_cast<const uint8_t*>(sentence.data()), sentence.size());
    if (length_ != 0)
        timestamp_ = timestamp;
    parse();
}

// Only the raw text and its lengths are copied. The tokens, definition and fields are rebuilt by
// parse so that they point into this object's own array. parsed_ starts false here, so parse does
// run. The grid is not copied, so the copy makes its own grid on first use.
N183Msg::N183Msg(const N183Msg& other)
    : IMessageObject(other),
      timestamp_(other.timestamp_),
      length_(other.length_),
      discardedLength_(other.discardedLength_)
{
    // The whole array is copied, zeros after the text included, so textView finds the same end.
    std::memcpy(sentence_, other.sentence_, sizeof sentence_);
    parse();
}

N183Msg& N183Msg::operator=(const N183Msg& other)
{
    // Self-assignment does nothing; otherwise it would drop the message's own grid.
    if (this != &other) {
        timestamp_ = other.timestamp_;
        length_ = other.length_;
        discardedLength_ = other.discardedLength_;
        std::memcpy(sentence_, other.sentence_, sizeof sentence_);
        // The kept grid shows the old sentence.
        gridAdapter_.reset();
        // parse returns at once while parsed_ is set, so clearing it is what makes the tokens and
        // fields describe the new text.
        parsed_ = false;
        parse();
    }
    return *this;
}

N183Msg::~N183Msg() = default;

void N183Msg::assignText(const uint8_t* bytes, size_t length)
{
    // Zeroing the whole array is what ends the text, since textView stops at the first zero byte.
    // It also means a shorter new sentence leaves no tail of an earlier one.
    std::memset(sentence_, 0, sizeof sentence_);
    length_ = 0;
    discardedLength_ = 0;
    if (length == 0)
        return;
    // A sentence of 400 bytes or more leaves no room for the terminating zero, so it is dropped
    // and only its length is recorded. For example, 399 bytes are kept and 400 bytes are dropped.
    if (length >= kN183SentenceCapacity) {
        discardedLength_ = length;
        return;
    }
    std::memcpy(sentence_, bytes, length);
    length_ = static_cast<uint32_t>(length);
}

void N183Msg::parse()
{
    if (parsed_)
        return;
    // Tokenising textView makes every token a view into sentence_, ending at the first zero byte
    // even when length_ is larger.
    tokens_.tokenize(textView());
    // Looked up by the first three characters of the formatter, fewer if it
    // is shorter; the talker does not matter.
    const std::string key = formatter().substr(0, 3);
    // An empty formatter skips the lookup. "$GPRMCABCDEFG" gives formatter "RMCABCD" and key
    // "RMC", which finds the RMC record; "$GPRM" gives "RM", which finds nothing.
    definition_ = key.empty() ? nullptr : findN183Sentence(key.c_str());
    // This has to come after definition_ is set, because the layout reads it.
    buildFieldList();
    parsed_ = true;
}

void N183Msg::buildFieldList()
{
    fields_.clear();
    fields_.reserve(20);
    // Token 0 is the address. The RMC sample has 12 tokens and so 11 data tokens; its 10
    // definitions make 8 fields, because latitude, longitude and variation take two tokens each
    // and the last two definitions find no tokens.
    const uint64_t dataTokens = tokens_.count > 0 ? tokens_.count - 1 : 0;
    // Each field stores this, which is why a copied message must rebuild its list rather than take
    // the other message's.
    layN183Fields(definition_, dataTokens, [this](const N183FieldSpan& span) {
        fields_.emplace_back(this, span.number, span.definition);
    });
}

std::string N183Msg::sentenceName() const
{
    return definition_ != nullptr ? definition_->name : "No name available";
}

std::string N183Msg::talker() const
{
    // Proprietary is tested first, because a "P" address has no two-letter talker.
    if (tokens_.proprietary)
        return "P";
    // An address of four characters or fewer, or no address at all, leaves the talker empty.
    if (!tokens_.addressParsed)
        return {};
    return std::string(tokens_.talker, 2);
}

std::string N183Msg::formatter() const
{
    const std::string_view address = token(0);
    // The formatter skips one character for 'P' and two for a talker, and keeps at most seven.
    // "PXYZA" gives "XYZA", and "GPRM" gives "RM" even though that address was not parsed. An
    // address no longer than the skip, such as "P" or "G", gives an empty formatter.
    const size_t skip = tokens_.proprietary ? 1 : 2;
    if (address.size() <= skip)
        return {};
    return std::string(address.substr(skip, 7));
}

const N183FieldInfo& N183Msg::fieldAt(uint64_t i) const
{
    // One shared instance stands for every out-of-range index of every message, so all such calls
    // return the same reference.
    static const N183FieldInfo empty;
    return i < fields_.size() ? fields_[i] : empty;
}

std::string N183Msg::fieldText(uint64_t i) const
{
    // i counts data tokens. Testing i against count rather than i + 1 also stops UINT64_MAX from
    // wrapping to 0 and returning the address; i = count - 1 reads token(count), which is empty.
    if (i >= tokens_.count)
        return {};
    return std::string(token(i + 1));
}

std::string N183Msg::fieldsText() const
{
    std::string text;
    // Index 1 skips the address, and commas go only between tokens, so a sentence with no data
    // tokens gives "".
    for (uint64_t i = 1; i < tokens_.count; ++i) {
        if (i > 1)
            text += ',';
        text.append(tokens_.tokens[i]);
    }
    return text;
}

std::string N183Msg::text() const { return std::string(textView()); }

// strnlen bounded by length_ never reads past the kept bytes and stops at an embedded zero.
// "$GPHDT,1.0,T\0,junk" has length_ 18 but text of 12 characters.
std::string_view N183Msg::textView() const { return std::string_view(sentence_, strnlen(sentence_, length_)); }

// This counts every stored byte, line end and anything after a zero byte included.
std::string N183Msg::lengthText() const { return format("{}", length_); }

bool N183Msg::isEncodedBinary() const
{
    // length_ > 5 makes sure the six compared bytes belong to the kept text and are not zero
    // padding.
    return length_ > 5 && std::memcmp(sentence_, kEncodedBinaryStart, 6) == 0;
}

// Gives talker and formatter joined by '_', for example "GP_RMC" or "P_XYZA".
std::string N183Msg::key() { return format("{}_{}", talker(), formatter()); }

std::shared_ptr<VelmBuf> N183Msg::toVelmBuf()
{
    auto buffer = std::make_shared<VelmBuf>(kKtfN183BufferCapacity);
    buffer->push(KtfCommand::N183Sentence);
    // A sentence longer than 250 characters is not carried: the result is only 0x9D and a zero
    // length byte. A 250-character sentence gives 252 bytes, and 251 characters give 2.
    if (length_ > kKtfN183MaxSentence) {
        buffer->push(0);
    } else {
        buffer->push(static_cast<uint8_t>(length_));
        buffer->append(reinterpret_cast<const uint8_t*>(sentence_), length_);
    }
    buffer->setTimestamp(timestamp_);
    return buffer;
}

GridPtr N183Msg::makeGridAdapter()
{
    // A kept grid is returned. Otherwise the registered maker builds one from *this and it is
    // kept; a null result is stored too, so the next call asks the maker again.
    if (gridAdapter_)
        return gridAdapter_;
    if (N183MsgGridMaker maker = gridMaker.load()) {
        gridAdapter_ = maker(*this);
        return gridAdapter_;
    }
    // The NullGrid is made fresh on each call and not kept, so a maker registered later still
    // takes effect.
    return std::make_shared<NullGrid>();
}

} // namespace Velmora
