// A per-message export formats its rows in batches on several threads (field
// value texts are the bulk of its work) and writes the batches in order, so
// its files are the same as a row-by-row walk would write.
#include "exports/DecodedCsvExport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "document/TQRElement.h"
#include "exports/ExportCodes.h"
#include "exports/ExportText.h"
#include "exports/OrderedParallel.h"
#include "exports/RollUp.h"
#include "platform/Format.h"
#include "protocol/core/DecimalDigits.h"
#include "protocol/core/HotInline.h"
#include "protocol/core/TextOut.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/n2k/N2KFieldInfo.h"
#include "protocol/n2k/N2KMsg.h"
#include "protocol/values/ScaledValueText.h"

namespace Velmora {

namespace {

constexpr uint32_t kPgnPositionRapid = 129025;
constexpr uint32_t kPgnGnssPosition = 129029;
constexpr std::string_view kNotAvailable = "Data not available";
constexpr std::string_view kPlaceholder = "NMEA 0183 Line : Not decoded yet";
// Progress comes every this many rows (a step).
constexpr uint64_t kProgressRows = 256;
// Steps that one thread formats at a time.
constexpr uint64_t kStepsPerPiece = 16;
// Rows of one piece of the header pass.
constexpr uint64_t kHeaderRows = 4096;
// Rows whose elements are read under one lock of the document.
constexpr uint64_t kElementBlock = 256;

bool isPositionPgn(uint32_t pgn)
{
    return pgn == kPgnPositionRapid || pgn == kPgnGnssPosition;
}

const char* trueFalse(bool value)
{
    return value ? "true" : "false";
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The "s.ddd" texts are elapsed times: the row's log time, never the base of
// a clock time source (that would print seconds since 1601).
uint64_t elapsedTicksOf(const TQRElement& element)
{
    return element.timestamp().value();
}

uint64_t elapsedTicksOf(const TQRDocIterator::RowBytes& row)
{
    return elapsedTicksOf(row.kindsAndBytes());
}

uint64_t msOf(const TQRDoc::iterator& it)
{
    return elapsedTicksOf(it.element()) / kTicksPerMs;
}

std::string secondsText(uint64_t ticks)
{
    return formatTime(ticks, kTimePatternSeconds);
}

// Writes the number right-aligned in `width` characters, padded with
// `fill`, at p; returns the end. Lines are written in place: the bulk of a
// large export is these few numbers per line.
char* putNumber(char* p, uint64_t n, size_t width = 0, char fill = ' ')
{
    // Digits counted first, then written straight into place from the end.
    const size_t length = DecimalText::digitCount(n);
    for (size_t i = length; i < width; ++i)
        *p++ = fill;
    char* const end = p + length;
    DecimalText::putDigitsBackwards(end, n);
    return end;
}

char* putText(char* p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// The texts every data line copies (the kind's, the PGN's cells) are kept
// with a block of spare bytes after them and copied a whole block at a time,
// which costs less than a copy of their exact length. A line leaves room for
// the spare block of each (kLineSpare).
constexpr size_t kCopyBlock = 16;
constexpr size_t kLineSpare = 4 * kCopyBlock;

// The text with its spare block.
std::string withSpareBlock(std::string text)
{
    text.append(kCopyBlock, ' ');
    return text;
}

// The text without its spare block.
std::string_view withoutSpareBlock(const std::string& text)
{
    return std::string_view(text).substr(0, text.size() - kCopyBlock);
}

// Writes text, whose spare block follows it, at p in whole blocks; returns
// the end of the text.
char* putBlocks(char* p, std::string_view text)
{
    for (size_t i = 0; i < text.size(); i += kCopyBlock)
        std::memcpy(p + i, text.data() + i, kCopyBlock);
    return p + text.size();
}

// The numbers that begin the data lines of a walk, kept as text from line to
// line: rows count up by one, and the seconds change every few hundred rows.
class LineNumbers {
public:
    // The row's number; rows come in ascending order.
    char* putRow(char* p, uint64_t row)
    {
        if (row == rowValue + 1 && rowLength != 0 && rowDigits[kDigitsEnd - 1] != '9') {
            // Most lines: the next row, whose last digit only steps.
            ++rowDigits[kDigitsEnd - 1];
            rowValue = row;
        } else if (rowLength == 0 || row < rowValue || row - rowValue > kCountedSteps) {
            rowValue = row;
            char* const first = DecimalText::putDigitsBackwards(rowDigits + kDigitsEnd, row);
            rowLength = static_cast<size_t>(rowDigits + kDigitsEnd - first);
        }
        while (rowValue < row)
            countUp();
        // Whole blocks: the digits end a block before the buffer does.
        std::memcpy(p, rowDigits + kDigitsEnd - rowLength, kDigitsEnd);
        return p + rowLength;
    }

    // "s.ddd" of the ticks, as formatTime writes it.
    char* putSeconds(char* p, uint64_t ticks)
    {
        const uint64_t ms = ticks / kTicksPerMs;
        // Within the second of the last line (below it, the difference wraps
        // round past 1000) the milliseconds need no division.
        if (secondsLength == 0 || ms - secondStartMs >= 1000) {
            const uint64_t seconds = ms / 1000;
            secondStartMs = seconds * 1000;
            char* end = putNumber(secondsDigits, seconds, 2, '0');
            secondsLength = static_cast<size_t>(end - secondsDigits);
        }
        std::memcpy(p, secondsDigits, sizeof secondsDigits);
        p += secondsLength;
        std::memcpy(p, kMillisecondTexts[ms - secondStartMs].data(), 4);
        return p + 4;
    }

private:
    // Further than this the number is written afresh.
    static constexpr uint64_t kCountedSteps = 16;

    void countUp()
    {
        ++rowValue;
        char* digit = rowDigits + kDigitsEnd - 1;
        char* const first = rowDigits + kDigitsEnd - rowLength;
        while (digit >= first && *digit == '9')
            *digit-- = '0';
        if (digit >= first) {
            ++*digit;
        } else {
            *digit = '1';
            ++rowLength;
        }
    }

    // Room for 20 digits and more.
    static constexpr size_t kDigitsEnd = 24;
    char rowDigits[2 * kDigitsEnd] = {};
    size_t rowLength = 0;
    uint64_t rowValue = 0;
    char secondsDigits[24] = {};
    size_t secondsLength = 0;
    uint64_t secondStartMs = 0; // the milliseconds of the seconds written

    // ".000" to ".999".
    static constexpr std::array<std::array<char, 4>, 1000> kMillisecondTexts = [] {
        std::array<std::array<char, 4>, 1000> table{};
        for (unsigned n = 0; n < 1000; ++n)
            table[n] = {'.', static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                        static_cast<char>('0' + n % 10)};
        return table;
    }();
};

// Bytes that make a CSV cell need quotes.
constexpr std::array<bool, 256> kQuotedBytes = [] {
    std::array<bool, 256> table{};
    table[','] = table['"'] = table['\r'] = table['\n'] = true;
    return table;
}();

bool needsQuotes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return kQuotedBytes[static_cast<unsigned char>(c)]; });
}

void appendCell(std::string& out, std::string_view text)
{
    if (needsQuotes(text))
        out += csvQuoted(text);
    else
        out += text;
}

// Makes the value text written from `start` to the end of `out` a cell:
// none for "Data not available" when the options want empty cells there,
// quoted when it needs quotes.
void finishValueCell(std::string& out, size_t start, bool emptyWhenNotAvailable)
{
    const std::string_view text(out.data() + start, out.size() - start);
    if (emptyWhenNotAvailable && text == kNotAvailable) {
        out.resize(start);
        return;
    }
    if (!needsQuotes(text))
        return;
    const std::string cell = csvQuoted(text);
    out.replace(start, std::string::npos, cell);
}

// The full message of an element whose NMEA 2000 header has been decoded.
void loadMessage(const TQRElement& element, N2KMsg& message)
{
    element.decodeN2k(message);
}

// The message a row shows when decodeN2kHeader decodes its element, as a
// view of the row's bytes, or of `unwrapped` for a message that came in a
// "!PVMQB" sentence.
[[gnu::noinline]] bool viewSentenceN2kMessage(const TQRDocIterator::RowBytes& row, VelmBuf& unwrapped, N2KMsgView& out)
{
    return viewN2kMessage(row.kindsAndBytes(), unwrapped, out);
}

// Inline: every row of a walk asks.
VELMORA_HOT_INLINE inline bool viewN2kHeader(const TQRDocIterator::RowBytes& row, VelmBuf& unwrapped,
                                                 N2KMsgView& out)
{
    if (!row.carriesN2k())
        return false;
    // Most messages are viewed where they lie, with no element made.
    const bool viewed = row.carriedInSentence() ? viewSentenceN2kMessage(row, unwrapped, out)
                                                : viewKtfN2kCarrier(VelmBufView(row.data, row.length), out) == 0;
    return viewed && out.dataLength <= kN2kMaxDataLength;
}

// For an element that carries an NMEA 2000 message (see carriesN2k): the
// PGN and data length viewN2kHeader gives a row whose message is a whole
// carrier (a CAN packet, a 0x92-0x94 carrier or a reassembled message), read
// straight from the frame: the same length checks, none of the other fields.
// PGN 0 for any other row, which only the full view can tell.
struct WholeCarrier {
    uint32_t pgn = 0;
    uint32_t dataLength = 0;
};
[[gnu::always_inline]] inline WholeCarrier wholeCarrierOf(const TQRDocIterator::RowFrame& row)
{
    if (row.carriedInSentence())
        return {};
    const uint8_t* d = row.data;
    KtfCarrierData data;
    if (checkKtfN2kCarrier(d, row.length, data) != 0 || data.length > kN2kMaxDataLength)
        return {};
    return {d[0] == KtfCommand::CanPacket || d[0] == KtfCommand::N2kReassembled ? identifierPgnAt(d) : carrierPgnAt(d),
            data.length};
}

// For an element that carries an NMEA 2000 message: the PGN viewN2kHeader
// gives whenever it views the row's message outside a sentence, read where
// the carrier's command puts it; 0 for a row in a sentence and for bytes too
// short to hold it (whose message no view gives). Rows whose message does
// not view may give any.
[[gnu::always_inline]] inline uint32_t framePgn(const TQRDocIterator::RowFrame& row)
{
    if (row.carriedInSentence())
        return 0;
    return ktfCarrierPgn(VelmBufView(row.data, row.length));
}

// The columns of one PGN's fields in the data lines.
struct PgnBlock {
    uint64_t startColumn = 0;
    std::string pgnText; // see pgnCells; with its spare block (see putBlocks)
};

// A PGN's widest message in the header pass.
struct HeaderBlock {
    uint64_t firstRow = 0;
    uint64_t width = 0;
    uint64_t widestRow = 0;
};

// What a walk over rows keeps of one PGN, found with one look-up per row.
// Its message keeps its field list whenever the data cannot change it.
struct PgnRows {
    N2KMsg message;
    // What the walk noted on the PGN's first row.
    bool seen = false;
    bool listed = false;                // the header pass: the PGN is exported
    HeaderBlock* widest = nullptr;      // the header pass: its block in the piece
    // The header pass: no later message of the PGN can change the piece's
    // block: it is as wide as any can be, or the PGN is not listed.
    bool full = false;
    uint64_t bound = 0;                 // the header pass: its widest possible count
    // The header pass: the data lengths of the PGN's messages met in the
    // piece whose fields follow from their length alone: a later message of
    // such a length has as many fields, and widens nothing.
    std::array<uint64_t, (kN2kMaxDataLength + 64) / 64> lengthsMet{};
    const PgnBlock* block = nullptr;    // the data lines: its columns, or null
    // The data lines: no cell of the message's fields can need quotes (see
    // quoteFreeCells); settled whenever the fields are made again.
    bool quoteFree = false;
    // The data lines: the Type, PGN and Name cells of the PGN's last row
    // (see RowMessages::leadCells), and the key of that row's kind.
    const std::string* lead = nullptr;
    uint32_t leadKind = 0;
};

// The header pass: whether a whole carrier (see wholeCarrierOf) of the PGN
// the frame gives holds a message of a length the PGN's rows met already.
bool lengthMet(const PgnRows& rows, const WholeCarrier& carrier, uint32_t pgn)
{
    return carrier.pgn == pgn && (rows.lengthsMet[carrier.dataLength / 64] >> (carrier.dataLength % 64) & 1) != 0;
}

// True when no value text of the message's fields in these units can need
// quotes, whatever the data.
bool quoteFreeCells(N2KMsg& message, const UnitPreferences& units)
{
    const uint64_t count = message.fieldCount();
    for (uint64_t i = 0; i < count; ++i) {
        const N2KFieldInfo* field = message.fieldAt(i);
        if (field != nullptr && !field->textsAreQuoteFree(units))
            return false;
    }
    return true;
}

// What a walk over rows keeps from row to row: the PGNs met, and the texts
// of the element kinds.
class RowMessages {
public:
    // The entry of a PGN; `seen` is false until the walk sets it. Every row
    // asks: a table of a power-of-two size, so that no look-up divides.
    [[gnu::always_inline]] PgnRows& of(uint32_t pgn)
    {
        for (size_t i = slotOf(pgn);; i = (i + 1) & mask) {
            if (slots[i].rows == nullptr)
                return add(pgn);
            if (slots[i].pgn == pgn)
                return *slots[i].rows;
        }
    }

    // The message of a view that viewN2kHeader gave.
    N2KMsg& load(const N2KMsgView& head)
    {
        N2KMsg& message = of(head.pgn).message;
        message.setRecord(head);
        return message;
    }

    // The number of fields of the message, without taking its data when the
    // last one of its PGN and length had the same.
    static uint64_t fieldCount(N2KMsg& message, const N2KMsgView& head)
    {
        if (!message.layoutFollowsLength() || message.length() != head.dataLength)
            message.setRecord(head);
        return message.fieldCount();
    }

    // "Type,PGN,Name," of a data line: the text of the Type column of the
    // row's kind and the PGN's cells (block.pgnText), with a spare block (see
    // putBlocks). Made once per kind and PGN: the rows of a PGN mostly come
    // in one kind.
    const std::string& leadCells(PgnRows& rows, const TQRDocIterator::RowBytes& bytes, uint32_t pgn,
                                 const PgnBlock& block)
    {
        const uint32_t key = uint32_t(bytes.container) << 24 | uint32_t(bytes.content) << 16 | bytes.flags;
        if (rows.lead != nullptr && key == rows.leadKind)
            return *rows.lead;
        const uint64_t both = uint64_t(key) << 32 | pgn;
        auto found = leads.find(both);
        if (found == leads.end()) {
            const std::string type(ElementVariant(bytes.container, bytes.content, bytes.flags).name());
            found = leads.emplace(both, withSpareBlock(type + "," + std::string(withoutSpareBlock(block.pgnText))))
                        .first;
        }
        rows.leadKind = key;
        rows.lead = &found->second;
        return found->second;
    }

private:
    struct Slot {
        uint32_t pgn = 0;
        PgnRows* rows = nullptr;
    };

    size_t slotOf(uint32_t pgn) const { return (pgn * 0x9E3779B1u) >> shift; }

    [[gnu::noinline]] PgnRows& add(uint32_t pgn)
    {
        owned.push_back(std::make_unique<PgnRows>());
        // At most half full, so that a search ends soon.
        if (owned.size() * 2 > slots.size()) {
            std::vector<Slot> old(slots.size() * 2);
            old.swap(slots);
            --shift;
            mask = slots.size() - 1;
            for (const Slot& slot : old)
                if (slot.rows != nullptr)
                    place(slot);
        }
        place({pgn, owned.back().get()});
        return *owned.back();
    }

    void place(const Slot& slot)
    {
        size_t i = slotOf(slot.pgn);
        while (slots[i].rows != nullptr)
            i = (i + 1) & mask;
        slots[i] = slot;
    }

    static constexpr unsigned kFirstBits = 5;
    std::vector<Slot> slots = std::vector<Slot>(size_t(1) << kFirstBits);
    unsigned shift = 32 - kFirstBits;
    size_t mask = slots.size() - 1; // kept: every search steps with it
    std::vector<std::unique_ptr<PgnRows>> owned;
    // By kind and PGN.
    std::unordered_map<uint64_t, std::string> leads;
};

// Calls visit(row, bytes) for the rows [first, last) of the document with
// each row's time, kinds and bytes (no element is made), read in blocks under
// one lock each.
template <class Visit>
void forEachRowBytes(const TQRDoc* doc, uint64_t first, uint64_t last, Visit&& visit)
{
    for (uint64_t at = first; at < last; at += kElementBlock)
        TQRDoc::iterator(at, doc).forEachRowBytes(std::min(kElementBlock, last - at), visit);
}

// The same, with the rows that passBy(bytes) tells passed by (see
// TQRDocIterator::forEachRowBytes).
template <class PassBy, class Visit>
void forEachRowBytes(const TQRDoc* doc, uint64_t first, uint64_t last, PassBy&& passBy, Visit&& visit)
{
    for (uint64_t at = first; at < last; at += kElementBlock)
        TQRDoc::iterator(at, doc).forEachRowBytes(std::min(kElementBlock, last - at), passBy, visit);
}

std::string withoutCommas(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return text;
}

// The units the options ask for.
UnitPreferences unitsFor(const DecodedCsvOptions& options, const UnitPreferences& userUnits)
{
    return options.user_units ? userUnits : kCatalogueUnits;
}

struct PositionCache {
    std::string latitude;
    std::string longitude;
    bool operator==(const PositionCache&) const = default;
};

// The position columns hold decimal degrees, as their titles say, whatever
// the units of the other cells: neither radians nor degrees and minutes.
constexpr UnitPreferences kDecimalDegrees{.userUnits = 1, .position = PositionForm::DecimalDegrees};

// Takes the position of a message of the chosen source into the cache.
void updateCache(N2KMsg& message, const DecodedCsvOptions& options, PositionCache& cache)
{
    if (!options.include_position || !options.gps_source || *options.gps_source != message.source ||
        !isPositionPgn(message.pgn()))
        return;
    const uint64_t count = message.fieldCount();
    for (uint64_t i = 0; i < count; ++i) {
        const N2KFieldInfo* field = message.fieldAt(i);
        if (field == nullptr)
            continue;
        const std::string name = field->name();
        std::string* slot = name == "Latitude" ? &cache.latitude : name == "Longitude" ? &cache.longitude : nullptr;
        if (slot == nullptr)
            continue;
        std::string text = field->valueText(kDecimalDegrees);
        if (text == kNotAvailable)
            continue;
        // The value texts' degree sign is one Windows-1252 byte.
        text.erase(std::remove(text.begin(), text.end(), '\xB0'), text.end());
        *slot = csvCell(text);
    }
}

// The diagnostic log's record of a position message, lines ended.
std::string positionRecord(uint64_t row, N2KMsg& message, const DecodedCsvOptions& options,
                           const UnitPreferences& userUnits, const PositionCache& cache)
{
    std::string out = format("  [POS] Line {} PGN {} Src {} Size {}", row, message.pgn(), message.source,
                             message.dataLength);
    if (options.gps_source && *options.gps_source != message.source)
        return out + format(" SKIPPED (want Src {})\r\n", *options.gps_source);
    const uint64_t count = message.fieldCount();
    out += format(" Fields={}\r\n", count);
    for (uint64_t i = 0; i < count; ++i) {
        const N2KFieldInfo* field = message.fieldAt(i);
        if (field == nullptr) {
            out += format("    Field {}: nullptr\r\n", i);
            continue;
        }
        out += format("    Field {} ", i) + quoted(field->name()) + " raw=" + quoted(field->valueText(kCatalogueUnits)) +
               " user=" + quoted(field->valueText(userUnits)) + "\r\n";
    }
    out += format("    Data[{}]:", message.dataLength);
    const uint32_t shown = std::min<uint32_t>(message.dataLength, 16);
    for (uint32_t i = 0; i < shown; ++i)
        out += format(" {:02X}", message.data()[i]);
    if (message.dataLength > 16)
        out += " ...";
    out += "\r\n    Cache: lat=" + quoted(cache.latitude) + " lon=" + quoted(cache.longitude) + "\r\n";
    return out;
}

// ",{:6d},"Name"," of a PGN.
std::string pgnCells(uint32_t pgn)
{
    return format("{:6d},", pgn) + csvQuoted(pgnNameOf(pgn)) + ",";
}

// What every batch of a per-message export shares; read only while it runs.
struct RowContext {
    const TQRDoc* doc = nullptr;
    DecodedCsvOptions options;
    UnitPreferences units;
    // The user's units, for the diagnostic log.
    UnitPreferences userUnits;
    std::unordered_map<uint32_t, PgnBlock> blocks;
    std::string placeholder;
    bool diagnostics = false;
    // Position messages matter: for the cache or for the diagnostic log.
    bool positions = false;
};

// "  0," to "255,": a number of at most three digits right-aligned in three
// characters and its comma, as one four-byte store.
constexpr std::array<std::array<char, 4>, 256> kPadded3 = [] {
    std::array<std::array<char, 4>, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        table[n] = {' ', ' ', ' ', ','};
        table[n][2] = static_cast<char>('0' + n % 10);
        if (n >= 10)
            table[n][1] = static_cast<char>('0' + n / 10 % 10);
        if (n >= 100)
            table[n][0] = static_cast<char>('0' + n / 100);
    }
    return table;
}();

// Commas to copy a whole block at a time (see kLineSpare).
constexpr std::array<char, kLineSpare> kCommaBlock = [] {
    std::array<char, kLineSpare> commas{};
    commas.fill(',');
    return commas;
}();

char* putPadded3(char* p, uint32_t n)
{
    if (n < kPadded3.size()) {
        std::memcpy(p, kPadded3[n].data(), 4);
        return p + 4;
    }
    p = putNumber(p, n, 3);
    *p++ = ',';
    return p;
}

// One data line, CR LF included: the row's header cells, then the fields of
// `message` read from the view's data (see N2KFieldInfo::appendValueText).
// quoteFree: no cell of the message's fields can need quotes.
void appendDataLine(TextOut& out, LineNumbers& numbers, uint64_t row, uint64_t ticks,
                    const std::string& leadCells, N2KMsg& message, const N2KMsgView& head, uint64_t startColumn,
                    const DecodedCsvOptions& options, const UnitPreferences& units,
                    const PositionCache& cache, bool quoteFree)
{
    const std::string_view leadText = withoutSpareBlock(leadCells);
    // Numbers of at most 20 digits: the row, the seconds (and ".ddd"), the
    // four header numbers; each with its comma. Room too for the spare
    // blocks that whole-block copies write past their texts.
    const size_t bound =
        6 * 21 + 4 + cache.latitude.size() + cache.longitude.size() + 2 + leadText.size() + startColumn + kLineSpare;
    char* p = out.room(bound);
    p = numbers.putRow(p, row);
    *p++ = ',';
    p = numbers.putSeconds(p, ticks);
    *p++ = ',';
    if (options.include_position) {
        p = putText(p, cache.latitude);
        *p++ = ',';
        p = putText(p, cache.longitude);
        *p++ = ',';
    }
    p = putBlocks(p, leadText);
    p = putPadded3(p, head.source);
    p = putPadded3(p, head.destination);
    if (head.priority < 10) {
        *p++ = static_cast<char>('0' + head.priority);
    } else {
        p = putNumber(p, head.priority);
    }
    *p++ = ',';
    p = putPadded3(p, head.dataLength);
    // The empty cells before the PGN's block: most runs are short enough to
    // copy a whole spare block of commas (the line leaves room for one).
    if (startColumn <= kCommaBlock.size())
        std::memcpy(p, kCommaBlock.data(), kCommaBlock.size());
    else
        std::memset(p, ',', startColumn);
    p += startColumn;
    out.advance(p);
    // Blocks are as wide as their PGN's longest message, so no cell runs
    // under the next block's header.
    const std::span<const N2KFieldInfo> fields = message.fields();
    const uint64_t count = fields.size();
    const size_t cells = out.size();
    N2KFieldInfo::appendValueTexts(out, fields, units, head.data, options.empty_cells_null);
    // The rare line whose cells need quotes is written again cell by cell.
    if (!quoteFree && anyCellNeedsQuotes(out.since(cells), count)) {
        out.cut(cells);
        std::string text;
        for (uint64_t i = 0; i < count; ++i) {
            if (const N2KFieldInfo* field = message.fieldAt(i)) {
                text.clear();
                field->appendValueText(text, units, head.data);
                finishValueCell(text, 0, options.empty_cells_null);
                out.put(text);
            }
            out.put(',');
        }
    }
    out.put(std::string_view("\r\n", 2));
}

// A data line's end in its piece's texts, for cutting a piece at the line cap.
struct LineMark {
    size_t csvEnd;
    size_t diagEnd;
    uint64_t row;
    uint64_t updates; // cache updates of the piece up to this line
};

// Where a step starts in its piece's texts and lines.
struct StepMark {
    size_t csv;
    size_t diag;
    size_t lines;
    uint64_t updates;
};

struct RowBatch {
    TextBuffer csv;
    std::string diag;
    std::vector<LineMark> lines;
    // One per step, and one for the end.
    std::vector<StepMark> steps;
    uint64_t updates = 0;

    // csvSize: the CSV text's size so far (formatRows writes it through a
    // TextOut, which sets the buffer's size when it is done).
    void markStep(size_t csvSize) { steps.push_back({csvSize, diag.size(), lines.size(), updates}); }
};

// Formats the rows [first, last), whose steps start at `first`, from the
// cache that holds before them.
RowBatch formatRows(const RowContext& ctx, uint64_t first, uint64_t last, PositionCache cache)
{
    RowBatch batch;
    batch.csv.reserve((last - first) * 128);
    batch.lines.reserve(last - first);
    TextOut csv(batch.csv);
    N2KMsgView head{};
    VelmBuf unwrapped;
    RowMessages messages;
    LineNumbers numbers;
    // The row that begins the next step.
    uint64_t nextStep = first;
    forEachRowBytes(ctx.doc, first, last, [&](uint64_t row, const TQRDocIterator::RowBytes& bytes) {
        while (row >= nextStep) {
            batch.markStep(csv.size());
            nextStep += kProgressRows;
        }
        if (viewN2kHeader(bytes, unwrapped, head)) {
            PgnRows& rows = messages.of(head.pgn);
            if (!rows.seen) {
                rows.seen = true;
                const auto column = ctx.blocks.find(head.pgn);
                rows.block = column == ctx.blocks.end() ? nullptr : &column->second;
            }
            const bool position = ctx.positions && isPositionPgn(head.pgn);
            if (rows.block != nullptr || position) {
                // The message keeps the fields of its PGN's last row; its data
                // are copied only where the fields are made again, or read
                // whole for the position cache and the diagnostic log.
                N2KMsg& message = rows.message;
                if (position || !message.layoutFollowsLength() || message.pgn() != head.pgn ||
                    message.length() != head.dataLength) {
                    message.setRecord(head);
                    if (rows.block != nullptr)
                        rows.quoteFree = quoteFreeCells(message, ctx.units);
                }
                if (position) {
                    const PositionCache before = cache;
                    if (ctx.diagnostics)
                        batch.diag += positionRecord(row, message, ctx.options, ctx.userUnits, cache);
                    updateCache(message, ctx.options, cache);
                    if (ctx.diagnostics && (!ctx.options.gps_source || *ctx.options.gps_source == message.source)) {
                        if (cache == before) {
                            batch.diag += "    >> cache unchanged\r\n";
                        } else {
                            batch.diag += "    >> CACHE UPDATED lat=" + quoted(cache.latitude) +
                                          " lon=" + quoted(cache.longitude) + "\r\n";
                            ++batch.updates;
                        }
                    }
                }
                if (rows.block != nullptr) {
                    appendDataLine(csv, numbers, row, elapsedTicksOf(bytes),
                                   messages.leadCells(rows, bytes, head.pgn, *rows.block), message, head,
                                   rows.block->startColumn, ctx.options, ctx.units,
                                   cache, rows.quoteFree);
                    batch.lines.push_back({csv.size(), batch.diag.size(), row, batch.updates});
                }
            }
        }
        if (bytes.content == MV_N183)
            csv.put(ctx.placeholder);
    });
    while (batch.steps.size() * kProgressRows < last - first)
        batch.markStep(csv.size());
    batch.markStep(csv.size());
    csv.finish();
    return batch;
}

// Walks the rows [first, last) for the position messages of the chosen source only.
void followPositions(const RowContext& ctx, uint64_t first, uint64_t last, PositionCache& cache)
{
    N2KMsgView head{};
    VelmBuf unwrapped;
    RowMessages messages;
    forEachRowBytes(ctx.doc, first, last, [&](uint64_t, const TQRDocIterator::RowBytes& row) {
        if (viewN2kHeader(row, unwrapped, head) && isPositionPgn(head.pgn) && head.source == *ctx.options.gps_source)
            updateCache(messages.load(head), ctx.options, cache);
    });
}

} // namespace

std::string DecodedCsvExport::formatCsvCell(const std::string& value, bool emptyCellsNull)
{
    if (emptyCellsNull && value == kNotAvailable)
        return {};
    return csvCell(value);
}

void DecodedCsvExport::writeDiagnosticHead(const PgnList* pgns, const DecodedCsvOptions& options)
{
    Platform::OutputFile& log = diagnosticLog;
    log.line("=== Decoded CSV Export Diagnostic Log ===");
    log.line("File: " + basePath);
    log.line("Options:");
    log.line(std::string("  user_units:        ") + trueFalse(options.user_units));
    log.line(std::string("  include_position:  ") + trueFalse(options.include_position));
    log.line("  gps_source:        " + (options.gps_source ? std::to_string(*options.gps_source) : std::string("none")));
    log.line(std::string("  empty_cells_null:  ") + trueFalse(options.empty_cells_null));
    if (pgns) {
        std::string filter = format("  PGN filter ({}):", pgns->size());
        for (uint32_t pgn : *pgns)
            filter += format(" {}", pgn);
        log.line(filter);
    }
    log.line("");
}

void DecodedCsvExport::writeFinalCacheLine()
{
    diagnosticLog.line("Final cache: lat=" + quoted(cachedLatitude) + " lon=" + quoted(cachedLongitude));
}

void DecodedCsvExport::logPositionMessage(uint64_t row, N2KMsg& message, const DecodedCsvOptions& options)
{
    if (!diagnosticLog.isOpen() || !isPositionPgn(message.pgn()))
        return;
    diagnosticLog.write(positionRecord(row, message, options, userUnits_, {cachedLatitude, cachedLongitude}));
}

void DecodedCsvExport::updatePositionCache(N2KMsg& message, const DecodedCsvOptions& options)
{
    PositionCache cache{cachedLatitude, cachedLongitude};
    updateCache(message, options, cache);
    cachedLatitude = std::move(cache.latitude);
    cachedLongitude = std::move(cache.longitude);
}

std::vector<std::pair<uint32_t, uint64_t>> DecodedCsvExport::writeHeader(Platform::OutputFile& out,
                                                                     const PgnList& pgns,
                                                                     const DecodedCsvOptions& options)
{
    std::string header = "Line,Time,";
    if (options.include_position)
        header += "Latitude (Degrees),Longitude (Degrees),";
    header += "Type,PGN,Name,Src,Dest,Pri,Size,";

    // Every message of a listed PGN counts, so that a later, longer message of
    // a variable-length PGN still has columns of its own. A block takes its
    // names from the first of its longest messages.
    using Block = HeaderBlock;
    using Blocks = std::unordered_map<uint32_t, Block>;
    const std::unordered_set<uint32_t> listed(pgns.begin(), pgns.end());
    Blocks blocks;
    const TQRDoc* doc = begin.document();
    const uint64_t first = begin.position();
    const uint64_t rows = rowsInRange();
    // Messages past the line cap are never written and widen nothing.
    struct Piece {
        Blocks blocks;
        uint64_t messages = 0;
    };
    std::unordered_map<uint32_t, uint64_t> bounds;
    for (const uint32_t pgn : listed)
        bounds.emplace(pgn, N2KMsg::fieldCountBound(pgn));
    // When the cap cannot fall inside the range the messages go uncounted,
    // and a row of a PGN whose block is settled changes nothing: its PGN is
    // read where its frame holds it, without the length checks of the view.
    const bool counted = rows > lineCap;
    auto scan = [&](uint64_t k, uint64_t limit) {
        Piece piece;
        N2KMsgView head{};
        VelmBuf unwrapped;
        RowMessages messages;
        const uint64_t last = first + std::min(rows, (k + 1) * kHeaderRows);
        // A row of a PGN whose block is settled only counts, or is passed by
        // when nothing is counted: most rows, once the first of each PGN
        // have been met. So is a row whose message has a length its PGN's
        // messages met in the piece already showed the fields of.
        auto passBy = [&](const TQRDocIterator::RowFrame& bytes) VELMORA_HOT_INLINE_LAMBDA {
            if (piece.messages >= limit || !bytes.carriesN2k())
                return true;
            if (!counted) {
                const uint32_t pgn = framePgn(bytes);
                if (pgn == 0)
                    return false;
                const PgnRows& rows = messages.of(pgn);
                return rows.full || (rows.listed && lengthMet(rows, wholeCarrierOf(bytes), pgn));
            }
            const WholeCarrier carrier = wholeCarrierOf(bytes);
            if (carrier.pgn == 0)
                return false;
            const PgnRows& rows = messages.of(carrier.pgn);
            if (!rows.full && !(rows.listed && lengthMet(rows, carrier, carrier.pgn)))
                return false;
            piece.messages += rows.listed ? 1 : 0;
            return true;
        };
        forEachRowBytes(doc, first + k * kHeaderRows, last, passBy, [&](uint64_t row, const TQRDocIterator::RowBytes& bytes) {
            if (!viewN2kHeader(bytes, unwrapped, head))
                return;
            PgnRows& rows = messages.of(head.pgn);
            if (!rows.seen) {
                rows.seen = true;
                rows.listed = listed.find(head.pgn) != listed.end();
                rows.full = !rows.listed;
                rows.bound = rows.listed ? bounds.at(head.pgn) : 0;
            }
            if (!rows.listed)
                return;
            ++piece.messages;
            const uint64_t count = RowMessages::fieldCount(rows.message, head);
            if (rows.message.layoutFollowsLength())
                rows.lengthsMet[head.dataLength / 64] |= uint64_t(1) << (head.dataLength % 64);
            if (rows.widest == nullptr)
                rows.widest = &piece.blocks.try_emplace(head.pgn, Block{row, count, row}).first->second;
            else if (count > rows.widest->width)
                *rows.widest = Block{rows.widest->firstRow, count, row};
            rows.full = rows.widest->width >= rows.bound;
        });
        return piece;
    };
    if (!listed.empty() && rows != 0) {
        // Once every listed PGN has been met with as many fields as any of
        // its messages can have, no later row changes a block: the pass ends
        // there, most often within its first piece.
        size_t settled = 0;
        uint64_t messages = 0;
        forEachInOrder<Piece>(
            (rows + kHeaderRows - 1) / kHeaderRows, exportThreads(), [&](uint64_t k) { return scan(k, UINT64_MAX); },
            [&](uint64_t k, Piece& piece) {
                // The piece where the cap falls is read again up to it.
                if (messages + piece.messages > lineCap)
                    piece = scan(k, lineCap - messages);
                messages += piece.messages;
                for (const auto& [pgn, block] : piece.blocks) {
                    auto [slot, added] = blocks.try_emplace(pgn, block);
                    const uint64_t before = added ? 0 : slot->second.width;
                    if (!added && block.width > slot->second.width) {
                        slot->second.width = block.width;
                        slot->second.widestRow = block.widestRow;
                    }
                    const uint64_t bound = bounds.at(pgn);
                    if ((added || before < bound) && slot->second.width >= bound)
                        ++settled;
                }
                return messages < lineCap && settled < bounds.size();
            });
    }

    std::vector<std::pair<uint32_t, Block>> order(blocks.begin(), blocks.end());
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.second.firstRow < b.second.firstRow; });
    std::vector<std::pair<uint32_t, uint64_t>> columns;
    uint64_t running = 0;
    N2KMsg message;
    for (const auto& [pgn, block] : order) {
        loadMessage(TQRDoc::iterator(block.widestRow, doc).element(), message);
        for (uint64_t i = 0; i < block.width; ++i) {
            appendCell(header, withoutCommas(message.fieldCell(i, "Name")));
            header += ',';
        }
        columns.emplace_back(pgn, running);
        running += block.width;
    }
    out.line(header);
    return columns;
}

uint64_t DecodedCsvExport::writeRows(Platform::OutputFile& out, const std::vector<std::pair<uint32_t, uint64_t>>& columns,
                                     const DecodedCsvOptions& options, const ProgressCallback& progress)
{
    RowContext ctx;
    ctx.doc = begin.document();
    ctx.options = options;
    // One snapshot of the units for every row.
    ctx.units = unitsFor(options, userUnits_);
    ctx.userUnits = userUnits_;
    for (const auto& [pgn, start] : columns) {
        ctx.blocks.emplace(pgn, PgnBlock{start, withSpareBlock(pgnCells(pgn))});
    }
    ctx.placeholder = std::string(kPlaceholder) + "\r\n";
    ctx.diagnostics = diagnosticLog.isOpen();
    const bool followed = options.include_position && options.gps_source.has_value();
    ctx.positions = ctx.diagnostics || followed;

    const uint64_t first = begin.position();
    const uint64_t rows = rowsInRange();
    const uint64_t steps = (rows + kProgressRows - 1) / kProgressRows;
    const uint64_t pieces = (steps + kStepsPerPiece - 1) / kStepsPerPiece;
    auto stepEnd = [&](uint64_t k) { return first + std::min(rows, (k + 1) * kProgressRows); };

    // The position cache at the start of every step, from one quick pass.
    std::vector<PositionCache> startCache(steps + 1);
    if (followed) {
        for (uint64_t k = 0; k < steps; ++k) {
            startCache[k + 1] = startCache[k];
            followPositions(ctx, first + k * kProgressRows, stepEnd(k), startCache[k + 1]);
        }
    }

    PositionCache finalCache = startCache[steps];
    uint64_t written = 0;
    forEachInOrder<RowBatch>(
        pieces, exportThreads(),
        [&](uint64_t k) {
            const uint64_t step = k * kStepsPerPiece;
            return formatRows(ctx, first + step * kProgressRows, stepEnd(std::min(steps, step + kStepsPerPiece) - 1),
                              startCache[step]);
        },
        [&](uint64_t k, RowBatch& batch) {
            // Written up to here; the rest of a piece may be cut off.
            size_t csvEnd = 0;
            size_t diagEnd = 0;
            auto flush = [&] {
                out.write(batch.csv.data(), csvEnd);
                if (diagnosticLog.isOpen())
                    diagnosticLog.write(batch.diag.data(), diagEnd);
            };
            // The same calls, and the same stop, as a row-by-row walk.
            for (size_t s = 0; s + 1 < batch.steps.size(); ++s) {
                const uint64_t step = k * kStepsPerPiece + s;
                const StepMark& from = batch.steps[s];
                const StepMark& to = batch.steps[s + 1];
                if (progress && !progress(step * kProgressRows, rows)) {
                    flush();
                    walkCancelled = true;
                    cancelledAt = step * kProgressRows;
                    cancelTotal = rows;
                    finalCache = startCache[step];
                    return false;
                }
                if (written + (to.lines - from.lines) < lineCap) {
                    csvEnd = to.csv;
                    diagEnd = to.diag;
                    written += to.lines - from.lines;
                    cacheUpdates += to.updates - from.updates;
                    continue;
                }
                const LineMark& last = batch.lines[from.lines + (lineCap - written - 1)];
                csvEnd = last.csvEnd;
                diagEnd = last.diagEnd;
                flush();
                written = lineCap;
                cacheUpdates += last.updates - from.updates;
                capRow = last.row;
                capReached = last.row + 1 < first + rows;
                if (followed) {
                    finalCache = startCache[step];
                    followPositions(ctx, first + step * kProgressRows, last.row + 1, finalCache);
                }
                return false;
            }
            flush();
            // A failed file means the disk is full or gone; the rest cannot be written.
            return !out.failed() && !(diagnosticLog.isOpen() && diagnosticLog.failed());
        });
    cachedLatitude = std::move(finalCache.latitude);
    cachedLongitude = std::move(finalCache.longitude);
    return written;
}

uint64_t DecodedCsvExport::writeRollUp(Platform::OutputFile& out, const PgnList& pgns,
                                      const DecodedCsvOptions& options, const ProgressCallback& progress)
{
    const std::unordered_set<uint32_t> listed(pgns.begin(), pgns.end());
    const uint64_t step = uint64_t(std::max<uint32_t>(options.rollup_seconds, 1)) * 1000;

    uint64_t elements = 0;
    uint64_t total = 0;
    if (progress) {
        uint64_t smallest = UINT64_MAX;
        uint64_t largest = 0;
        for (TQRDoc::iterator it = begin; it != end; ++it, ++elements) {
            const uint64_t ms = msOf(it);
            smallest = std::min(smallest, ms);
            largest = std::max(largest, ms);
        }
        const uint64_t expectedRows = elements == 0 ? 0 : std::min<uint64_t>((largest - smallest) / step + 1, rollUpRowCap);
        total = elements + expectedRows;
    }

    RollUpTable table(options.rollup_seconds);
    uint32_t latitudeColumn = 0;
    uint32_t longitudeColumn = 0;
    if (options.include_position) {
        latitudeColumn = table.addColumn("__lat", "Latitude (Degrees)", "", "", "");
        longitudeColumn = table.addColumn("__lon", "Longitude (Degrees)", "", "", "");
    }

    bool anyDecoded = false;
    uint64_t firstDecodedMs = 0;
    uint64_t firstTicks = 0;
    N2KMsg_s head{};
    N2KMsg message;
    uint64_t index = 0;
    for (TQRDoc::iterator current = begin; current != end; ++current, ++index) {
        if (progress && index % kProgressRows == 0 && !progress(index, total)) {
            walkCancelled = true;
            cancelledAt = index;
            cancelTotal = total;
            break;
        }
        const TQRElement element = current.element();
        if (!decodeN2kHeader(element, head))
            continue;
        const uint64_t ms = msOf(current);
        if (!anyDecoded) {
            anyDecoded = true;
            firstDecodedMs = ms;
            firstTicks = elapsedTicksOf(element);
        }
        const bool wanted = listed.empty() || listed.find(head.pgn) != listed.end();
        const bool position = options.include_position && isPositionPgn(head.pgn);
        table.noteTime(ms);
        if (!wanted && !position)
            continue;
        loadMessage(element, message);
        if (position) {
            const std::string latitude = cachedLatitude;
            const std::string longitude = cachedLongitude;
            logPositionMessage(current.position(), message, options);
            updatePositionCache(message, options);
            if (!cachedLatitude.empty() && cachedLatitude != latitude)
                table.addSample(ms, latitudeColumn, cachedLatitude);
            if (!cachedLongitude.empty() && cachedLongitude != longitude)
                table.addSample(ms, longitudeColumn, cachedLongitude);
        }
        if (!wanted)
            continue;
        for (RollUpRecord& record : rollUpColumnsOf(message, unitsFor(options, userUnits_))) {
            const uint32_t column = table.addColumn(record.key, record.header, record.sourceLabel,
                                                    record.instanceLabel, record.typeLabel);
            table.addSample(ms, column, formatCsvCell(record.value, options.empty_cells_null));
        }
    }
    if (progress)
        progress(elements, total);

    std::string header = "Index,Time,";
    for (const std::string& text : table.columnHeaders()) {
        header += csvCell(text);
        header += ',';
    }
    out.line(header);
    if (!table.hasTime() || table.columns().empty())
        return 0;

    capReached = table.rowsNeeded() > rollUpRowCap;
    std::string line;
    const uint64_t rows = table.forEachRow(rollUpRowCap, [&](const RollUpRow& row) {
        if (progress && row.index % kProgressRows == 0)
            progress(std::min(elements + row.index, total), total);
        const int64_t offset = static_cast<int64_t>(row.ms - firstDecodedMs) * int64_t(kTicksPerMs);
        line = format("{},{},", row.index, secondsText(firstTicks + static_cast<uint64_t>(offset)));
        for (const std::string& cell : row.cells) {
            line += cell;
            line += ',';
        }
        out.line(line);
    });
    if (progress)
        progress(total, total);
    return rows;
}

bool DecodedCsvExport::exportDocument(LoggerPtr logger, const PgnList* pgnsIn, const DecodedCsvOptions* optionsIn,
                                      const UnitPreferences& userUnits, ProgressCallback progress)
{
    logger = start(std::move(logger));
    userUnits_ = userUnits;
    const DecodedCsvOptions options = optionsIn ? *optionsIn : DecodedCsvOptions();
    const PgnList pgns = pgnsIn ? *pgnsIn : PgnList();
    cachedLatitude.clear();
    cachedLongitude.clear();
    cacheUpdates = 0;
    walkCancelled = false;
    capReached = false;

    // Both files are written under temporary names and moved into place only
    // when both are whole: a failed export leaves no half file behind, and
    // never a new CSV beside an earlier log that does not describe it, nor a
    // new log beside an earlier CSV.
    const bool logOpened =
        options.diagnostic_log && openExportFile(diagnosticLog, basePath + ".n2kdecoded.log", *logger);
    if (logOpened)
        writeDiagnosticHead(pgnsIn, options);
    Platform::OutputFile csv;
    if (!openExportFile(csv, basePath + ".n2kdecoded.csv", *logger) || logOpened != options.diagnostic_log) {
        csv.discard();
        diagnosticLog.discard();
        return false;
    }

    uint64_t written = 0;
    if (options.rollup_seconds != 0) {
        written = writeRollUp(csv, pgns, options, progress);
        if (diagnosticLog.isOpen()) {
            diagnosticLog.line("");
            diagnosticLog.line(format("=== Export Complete (roll-up {}s) ===", options.rollup_seconds));
            diagnosticLog.line(format("Rows exported: {}", written));
            writeFinalCacheLine();
        }
    } else {
        written = writeRows(csv, writeHeader(csv, pgns, options), options, progress);
        if (diagnosticLog.isOpen()) {
            diagnosticLog.line("");
            diagnosticLog.line("=== Export Complete ===");
            diagnosticLog.line(format("Lines exported: {}", written));
            diagnosticLog.line(format("Position cache updates: {}", cacheUpdates));
            writeFinalCacheLine();
        }
    }

    // Every byte of both files reaches the system before either is moved
    // into place, so a failure of either leaves both earlier files as they were.
    const bool csvFlushed = csv.flush();
    const bool logFlushed = !logOpened || diagnosticLog.flush();
    if (!csvFlushed || !logFlushed) {
        closeExportFile(csvFlushed ? diagnosticLog : csv, *logger);
        csv.discard();
        diagnosticLog.discard();
        return false;
    }
    if (!closeExportFile(csv, *logger)) {
        diagnosticLog.discard();
        return false;
    }
    if (!closeExportFile(diagnosticLog, *logger))
        return false;
    // A cancelled export keeps what it wrote and says so, then reports it as
    // a whole one does; it is no success.
    if (walkCancelled)
        logger->log(0, "Export cancelled at %zu/%zu elements", static_cast<size_t>(cancelledAt),
                    static_cast<size_t>(cancelTotal));
    if (options.rollup_seconds != 0) {
        if (capReached)
            logger->log(kExportWarning, "Decoded CSV roll-up stopped at %zu rows; the later periods were not exported",
                        static_cast<size_t>(written));
        logger->log(0, "Exported %zu Rows to %s", static_cast<size_t>(written), csv.path().c_str());
    } else {
        if (capReached)
            logger->log(kExportWarning, "Decoded CSV export stopped at %zu lines; the rows after row %zu were not exported",
                        static_cast<size_t>(written), static_cast<size_t>(capRow));
        logger->log(0, "Exported %zu Lines to %s", static_cast<size_t>(written), csv.path().c_str());
    }
    if (logOpened)
        logger->log(0, "Diagnostic log: %s", diagnosticLog.path().c_str());
    outcome_.result = walkCancelled ? ExportOutcome::Result::Cancelled : ExportOutcome::Result::Written;
    return !walkCancelled;
}

} // namespace Velmora
