/*
 * Holds the document commands' rules without their windows. An export starts from
 * exportFileRequest's proposal. The chosen name then passes through normalisedExportName, and
 * exportOutputFiles, existingFiles and overwriteQuestion decide what to ask before writing. The
 * Summary counts PGNs over the document's rows. ListContextMenu numbers its items and maps a
 * chosen number back to an action. rowOfElement, parseRollUpSeconds and ProgressThrottle serve the
 * list, the decoded CSV options and long exports.
 */
#include "shell/DocumentLogic.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_map>

#include "exports/ExportText.h"
#include "platform/Files.h"
#include "protocol/n2k/N2KDictionary.h"
#include "protocol/n2k/N2KMsg.h"
#include "shell/FileCommands.h"

namespace Velmora::Shell {

namespace {

constexpr char kCsvFilter[] = "Comma Separated Variable (*.csv)|*.csv|All Files (*.*)|*.*||";

bool isCsvFormat(int format) { return format == RawCsv || format == DecodedCsv || format == MdtCsv; }

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The stem by the usual path rules: "." and ".." and names without a point
// after their first character have no extension.
std::string stemOf(const std::string& name)
{
    if (name == "." || name == "..")
        return name;
    const size_t dot = name.rfind('.');
    // A point at index 0 starts a hidden name, not an extension, so ".tqr" stays whole while
    // "run.tqr" gives "run".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string joined(const std::string& folder, const std::string& name)
{
    // Avoids a doubled separator when the folder is the root.
    return folder == "/" ? folder + name : folder + "/" + name;
}

} // namespace

ExportFileRequest exportFileRequest(int format, const std::string& documentPath)
{
    ExportFileRequest r;
    switch (format) {
    case TqrFile:
        // The copy is proposed beside the document with "_modified" before the extension:
        // "/data/run.tqr" proposes "/data/run_modified.tqr", never the document's own name.
        r.defaultPath = joined(folderOf(documentPath), stemOf(fileNameOf(documentPath)) + "_modified.tqr");
        r.extension = "tqr";
        r.filter = "Velmora TQR File (*.tqr)|*.tqr|All Files (*.*)|*.*||";
        break;
    case CanFrameAscii:
        r.defaultPath = withoutExtension(documentPath) + ".txt";
        r.extension = "txt";
        r.filter = "Velmora CAN Frame ASCII (*.txt)|*.txt|All Files (*.*)|*.*||";
        break;
    case N2kAscii:
        r.defaultPath = withoutExtension(documentPath) + ".txt";
        r.extension = "txt";
        r.filter = "N2K ASCII (*.txt)|*.txt|All Files (*.*)|*.*||";
        break;
    default:
        r.defaultPath = withoutExtension(documentPath) + ".csv";
        r.extension = "csv";
        r.filter = kCsvFilter;
        break;
    }
    return r;
}

std::string normalisedExportName(int format, const std::string& chosen)
{
    // An empty name passes through unchanged instead of becoming ".csv".
    if (!isCsvFormat(format) || chosen.empty())
        return chosen;
    const std::string_view extension = extensionOf(chosen);
    if (extension == ".csv")
        return chosen;
    // Any other ending is kept and ".csv" is added, so "out.txt" becomes "out.txt.csv".
    if (lowerCase(extension) == ".csv")
        return withoutExtension(chosen) + ".csv";
    return chosen + ".csv";
}

std::vector<std::string> exportOutputFiles(int format, const std::string& name)
{
    switch (format) {
    case RawCsv: {
        const auto base = csvExportBase(name);
        // When no base can be derived from the name, no files can be named, so the list is empty.
        if (!base)
            return {};
        return {*base + ".n2k.csv", *base + ".n183.csv"};
    }
    case DecodedCsv: {
        const auto base = csvExportBase(name);
        if (!base)
            return {};
        return {*base + ".n2kdecoded.csv", *base + ".n2kdecoded.log"};
    }
    case CanFrameAscii:
    case N2kAscii: return {asciiExportBase(name) + ".txt"};
    case MdtCsv: return {name + "0.mdt.csv", name + "1.mdt.csv", name + "2.mdt.csv"};
    default: return {name};
    }
}

std::vector<std::string> existingFiles(const std::vector<std::string>& paths)
{
    std::vector<std::string> out;
    for (const std::string& path : paths) {
        if (Platform::pathExists(path))
            out.push_back(path);
    }
    return out;
}

std::string overwriteQuestion(const std::vector<std::string>& existing)
{
    if (existing.size() == 1)
        return existing.front() + " already exists. Overwrite?";
    std::string text = "These files already exist:";
    for (const std::string& path : existing)
        text += "\n  " + path;
    return text + "\n\nOverwrite them?";
}

std::vector<SummaryRow> summaryRows(const TQRDoc& doc)
{
    std::vector<SummaryRow> rows;
    std::unordered_map<std::uint32_t, size_t> byPgn;
    N2KMsg msg;
    for (auto it = doc.begin(), end = doc.end(); it != end; ++it) {
        // Elements that do not decode as NMEA 2000 messages are left out; msg is reused for every
        // element.
        if (!it.element().decodeN2k(msg))
            continue;
        const std::uint32_t pgn = msg.pgn();
        // try_emplace stores rows.size(), the index the new row is about to get, only for a PGN
        // not seen before; a repeat only raises that row's count.
        auto [slot, added] = byPgn.try_emplace(pgn, rows.size());
        if (added)
            rows.push_back({pgn, N2KPgnInfo(pgn).name(), 1});
        else
            ++rows[slot->second].count;
    }
    return rows;
}

ListContextMenu::ListContextMenu(bool withPgnExports, std::uint64_t timeSourceCount,
                                 const std::function<std::string(std::uint64_t)>& timeSourceName,
                                 std::uint64_t selectedSource, bool rangeStartSet, bool rangeEndSet,
                                 bool hexAddresses)
    : pgnExports(withPgnExports)
{
    // Example: with the exports and two time sources, the exports take 1 to 3 and the sources 4
    // and 5 (firstSource 4, afterSources 6). The time-range items take 6 to 10 and Show Addresses
    // as Hex takes 11. Separators carry 0.
    std::uint32_t next = 1;
    if (withPgnExports) {
        items.push_back({next++, "Export this PGN to csv"});
        items.push_back({next++, "Export this PGN to decoded csv"});
        items.push_back({next++, "Export all PGNs in view to decoded csv"});
        items.push_back({});
    }
    firstSource = next;
    // Sources past kMaxMenuTimeSources get no item.
    const std::uint64_t sources = std::min(timeSourceCount, kMaxMenuTimeSources);
    for (std::uint64_t i = 0; i < sources; ++i)
        items.push_back({next++, "Time source: " + timeSourceName(i), i == selectedSource});
    afterSources = next;
    items.push_back({});
    items.push_back({next++, "Set as Time Range Start"});
    items.push_back({next++, "Set as Time Range End"});
    items.push_back({next++, "Reset Time Range Start", false, rangeStartSet});
    items.push_back({next++, "Reset Time Range End", false, rangeEndSet});
    items.push_back({next++, "Reset All Time Filters", false, rangeStartSet || rangeEndSet});
    items.push_back({});
    items.push_back({next++, "Show Addresses as Hex", hexAddresses});
}

ListMenuChoice ListContextMenu::choice(std::uint32_t command) const
{
    // 0 is the number separators carry; it maps to no action.
    if (command == 0)
        return {};
    if (pgnExports && command < firstSource) {
        static constexpr ListMenuAction exports[] = {ListMenuAction::ExportPgnCsv, ListMenuAction::ExportPgnDecodedCsv,
                                                     ListMenuAction::ExportAllDecodedCsv};
        // Export items hold 1 up to firstSource - 1, so command - 1 indexes the three export
        // actions.
        return {exports[command - 1]};
    }
    if (command >= firstSource && command < afterSources)
        return {ListMenuAction::TimeSource, command - firstSource};
    static constexpr ListMenuAction rest[] = {ListMenuAction::SetRangeStart,  ListMenuAction::SetRangeEnd,
                                              ListMenuAction::ResetRangeStart, ListMenuAction::ResetRangeEnd,
                                              ListMenuAction::ResetRange,      ListMenuAction::HexAddresses};
    // For a command below afterSources this unsigned subtraction wraps, which the first test below
    // rejects. Example: with afterSources 6, command 7 gives offset 1, SetRangeEnd.
    const std::uint32_t offset = command - afterSources;
    if (command >= afterSources && offset < std::size(rest))
        return {rest[offset]};
    return {};
}

std::string timeRangeStatus(const TQRDocFilters& filters)
{
    const bool start = filters.isRangeStartSet();
    const bool end = filters.isRangeEndSet();
    if (start && end)
        return "Time range: " + std::to_string(filters.rangeStart()) + " - " + std::to_string(filters.rangeEnd());
    if (start)
        return "Time range: " + std::to_string(filters.rangeStart()) + " -";
    if (end)
        return "Time range: - " + std::to_string(filters.rangeEnd());
    return "Ready";
}

std::uint32_t parseRollUpSeconds(std::string_view text)
{
    size_t i = 0;
    // Blanks come first, then an optional sign, then digits; "  42s" gives 42.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    // A minus sign or no digits gives 0, so "-5" and "abc" both read as 0.
    if (negative || end == i)
        return 0;
    std::uint32_t value = 0;
    // from_chars sees only the digits found above, so it either succeeds or overflows.
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + end, value);
    (void)ptr;
    // Too many digits, such as "99999999999", give UINT32_MAX.
    if (ec == std::errc::result_out_of_range)
        return UINT32_MAX;
    return ec == std::errc() ? value : 0;
}

std::optional<std::uint32_t> rowOfElement(const TQRDoc& doc, std::uint32_t element)
{
    std::uint32_t low = 0;
    std::uint32_t high = doc.rowCount();
    // Each step halves the rows in [low, high); the loop ends without a row when the element is
    // not among them.
    while (low < high) {
        // Adding half the gap to low keeps the sum from overflowing 32 bits.
        const std::uint32_t middle = low + (high - low) / 2;
        const std::optional<std::uint32_t> at = doc.elementIndexAt(middle);
        if (!at)
            return std::nullopt; // the rows changed under the search
        if (*at == element)
            return middle;
        if (*at < element)
            low = middle + 1;
        else
            high = middle;
    }
    return std::nullopt;
}

ProgressThrottle::ProgressThrottle(IClock& clock, std::uint64_t intervalMs)
    : clock(clock), interval(intervalMs), last(clock.steadyMillis())
{
}

bool ProgressThrottle::due()
{
    const std::uint64_t now = clock.steadyMillis();
    // A call inside the interval leaves last alone, so the interval counts from the last call that
    // passed.
    if (now - last < interval)
        return false;
    last = now;
    return true;
}

} // namespace Velmora::Shell
