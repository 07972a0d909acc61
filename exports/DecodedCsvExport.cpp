// The decoded CSV export of TQRDocExport: one column per decoded field, with
// optional position columns, diagnostic log and time roll-up.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "document/TQRElement.h"
#include "exports/ExportText.h"
#include "exports/RollUp.h"
#include "exports/TQRDocExport.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/n2k/N2KFieldInfo.h"
#include "protocol/n2k/N2KMsg.h"

namespace Velmora {

namespace {

// Code of a log entry that warns.
constexpr int kWarning = 1;
constexpr uint32_t kPgnPositionRapid = 129025;
constexpr uint32_t kPgnGnssPosition = 129029;
constexpr std::string_view kNotAvailable = "Data not available";
constexpr std::string_view kPlaceholder = "NMEA 0183 Line : Not decoded yet";
// Progress comes every this many rows.
constexpr uint64_t kProgressRows = 256;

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

uint64_t msOf(const TQRDoc::iterator& it)
{
    return it.timestamp().value() / kTicksPerMs;
}

std::string secondsText(uint64_t ticks)
{
    return formatTime(ticks, kTimePatternSeconds);
}

// The full message of an element whose NMEA 2000 header has been decoded.
void loadMessage(const TQRElement& element, N2KMsg& message)
{
    VelmBuf_s view{};
    velmBufWrap(&view, const_cast<uint8_t*>(element.data()), element.length());
    message = N2KMsg(view);
}

// "Type,PGN,"Name",Src,Dest,Pri,Size," as the raw CSV writes them.
std::string messageHeaderCells(std::string_view typeName, N2KMsg& message)
{
    std::string out = format("{},{:6d},", typeName, message.pgn());
    out += csvQuoted(pgnNameOf(message.pgn()));
    out += format(",{:3},{:3},{},{:3},", message.source, message.destination, message.priority, message.dataLength);
    return out;
}

std::string withoutCommas(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return text;
}

} // namespace

std::string TQRDocExport::formatCsvCell(const std::string& value, bool emptyCellsNull)
{
    if (emptyCellsNull && value == kNotAvailable)
        return {};
    return csvCell(value);
}

void TQRDocExport::writeDiagnosticHead(const PgnList& pgns, const DecodedCsvOptions& options)
{
    Platform::OutputFile& log = diagnosticLog;
    log.line("=== Decoded CSV Export Diagnostic Log ===");
    log.line("File: " + basePath);
    log.line("Options:");
    log.line(std::string("  user_units:        ") + trueFalse(options.user_units));
    log.line(std::string("  include_position:  ") + trueFalse(options.include_position));
    log.line("  gps_source:        " + (options.gps_source ? std::to_string(*options.gps_source) : std::string("none")));
    log.line(std::string("  empty_cells_null:  ") + trueFalse(options.empty_cells_null));
    std::string filter = format("  PGN filter ({}):", pgns.size());
    for (uint32_t pgn : pgns)
        filter += format(" {}", pgn);
    log.line(filter);
    log.line("");
}

void TQRDocExport::writeFinalCacheLine()
{
    diagnosticLog.line("Final cache: lat=" + quoted(cachedLatitude) + " lon=" + quoted(cachedLongitude));
}

void TQRDocExport::logPositionMessage(N2KMsg& message, const DecodedCsvOptions& options)
{
    if (!diagnosticLog.isOpen() || !isPositionPgn(message.pgn()))
        return;
    Platform::OutputFile& log = diagnosticLog;
    std::string head = format("  [POS] Line {} PGN {} Src {} Size {}", current.position(), message.pgn(),
                              message.source, message.dataLength);
    if (options.gps_source && *options.gps_source != message.source) {
        log.line(head + format(" SKIPPED (want Src {})", *options.gps_source));
        return;
    }
    const uint64_t count = message.fieldCount();
    log.line(head + format(" Fields={}", count));
    for (uint64_t i = 0; i < count; ++i) {
        const N2KFieldInfo* field = message.fieldAt(i);
        if (field == nullptr) {
            log.line(format("    Field {}: nullptr", i));
            continue;
        }
        log.line(format("    Field {} ", i) + quoted(field->name()) + " raw=" + quoted(field->valueText(false)) +
                 " user=" + quoted(field->valueText(true)));
    }
    std::string data = format("    Data[{}]:", message.dataLength);
    const uint32_t shown = std::min<uint32_t>(message.dataLength, 16);
    for (uint32_t i = 0; i < shown; ++i)
        data += format(" {:02X}", message.data()[i]);
    if (message.dataLength > 16)
        data += " ...";
    log.line(data);
    log.line("    Cache: lat=" + quoted(cachedLatitude) + " lon=" + quoted(cachedLongitude));
}

void TQRDocExport::updatePositionCache(N2KMsg& message, const DecodedCsvOptions& options)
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
        std::string* cache = name == "Latitude" ? &cachedLatitude : name == "Longitude" ? &cachedLongitude : nullptr;
        if (cache == nullptr)
            continue;
        std::string text = field->valueText(options.user_units);
        if (text == kNotAvailable)
            continue;
        // The value texts' degree sign is one Windows-1252 byte.
        text.erase(std::remove(text.begin(), text.end(), '\xB0'), text.end());
        *cache = csvCell(text);
    }
}

std::vector<std::pair<uint32_t, uint64_t>> TQRDocExport::writeDecodedCsvHeader(Platform::OutputFile& out,
                                                                               const PgnList& pgns,
                                                                               const DecodedCsvOptions& options)
{
    std::string header = "Line,Time,";
    if (options.include_position)
        header += "Latitude (Degrees),Longitude (Degrees),";
    header += "Type,PGN,Name,Src,Dest,Pri,Size,";

    // Every message of a listed PGN counts, so that a later, longer message of
    // a variable-length PGN still has columns of its own.
    struct Block {
        uint64_t width = 0;
        std::vector<std::string> names;
    };
    const std::unordered_set<uint32_t> listed(pgns.begin(), pgns.end());
    std::unordered_map<uint32_t, Block> blocks;
    std::vector<uint32_t> order;
    if (!listed.empty()) {
        N2KMsg_s head{};
        N2KMsg message;
        for (TQRDoc::iterator it = begin; it != end; ++it) {
            const TQRElement element = it.element();
            if (!decodeN2kHeader(element, head) || listed.find(head.pgn) == listed.end())
                continue;
            auto [slot, added] = blocks.try_emplace(head.pgn);
            if (added)
                order.push_back(head.pgn);
            loadMessage(element, message);
            const uint64_t count = message.fieldCount();
            if (count <= slot->second.width && !added)
                continue;
            slot->second.width = count;
            slot->second.names.clear();
            for (uint64_t i = 0; i < count; ++i)
                slot->second.names.push_back(csvCell(withoutCommas(message.fieldCell(i, "Name"))));
        }
    }

    std::vector<std::pair<uint32_t, uint64_t>> columns;
    uint64_t running = 0;
    for (uint32_t pgn : order) {
        const Block& block = blocks[pgn];
        for (const std::string& name : block.names) {
            header += name;
            header += ',';
        }
        columns.emplace_back(pgn, running);
        running += block.width;
    }
    decodedFieldColumns = running;
    out.line(header);
    return columns;
}

void TQRDocExport::formatDecodedCsvRow(Platform::OutputFile& out, N2KMsg& message, uint64_t startColumn,
                                       const DecodedCsvOptions& options)
{
    std::string line = format("{},{},", current.position(), secondsText(current.timestamp().value()));
    if (options.include_position) {
        line += cachedLatitude;
        line += ',';
        line += cachedLongitude;
        line += ',';
    }
    line += messageHeaderCells(current.element().variant().name(), message);
    line.append(startColumn, ',');
    const uint64_t room = decodedFieldColumns > startColumn ? decodedFieldColumns - startColumn : 0;
    const uint64_t count = std::min(message.fieldCount(), room);
    for (uint64_t i = 0; i < count; ++i) {
        const N2KFieldInfo* field = message.fieldAt(i);
        if (field != nullptr)
            line += formatCsvCell(field->valueText(options.user_units), options.empty_cells_null);
        line += ',';
    }
    // Every line has the header's cells.
    line.append(room - count, ',');
    out.line(line);
}

uint64_t TQRDocExport::exportDocumentAsDecodedCsvRollUp(Platform::OutputFile& out, const PgnList* pgns,
                                                        const DecodedCsvOptions* optionsIn,
                                                        ProgressCallback progress)
{
    const DecodedCsvOptions options = optionsIn ? *optionsIn : DecodedCsvOptions();
    const std::unordered_set<uint32_t> listed = pgns ? std::unordered_set<uint32_t>(pgns->begin(), pgns->end())
                                                     : std::unordered_set<uint32_t>();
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
    for (current = begin; current != end; ++current, ++index) {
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
            firstTicks = current.timestamp().value();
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
            logPositionMessage(message, options);
            updatePositionCache(message, options);
            if (!cachedLatitude.empty() && cachedLatitude != latitude)
                table.addSample(ms, latitudeColumn, cachedLatitude);
            if (!cachedLongitude.empty() && cachedLongitude != longitude)
                table.addSample(ms, longitudeColumn, cachedLongitude);
        }
        if (!wanted)
            continue;
        for (RollUpRecord& record : rollUpColumnsOf(message, options.user_units)) {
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

bool TQRDocExport::exportDocumentAsDecodedCsv(LoggerPtr logger, const PgnList* pgnsIn,
                                              const DecodedCsvOptions* optionsIn, ProgressCallback progress)
{
    if (!logger)
        logger = std::make_shared<NullLogger>();
    const DecodedCsvOptions options = optionsIn ? *optionsIn : DecodedCsvOptions();
    const PgnList pgns = pgnsIn ? *pgnsIn : PgnList();
    cachedLatitude.clear();
    cachedLongitude.clear();
    cacheUpdates = 0;
    walkCancelled = false;
    capReached = false;
    decodedFieldColumns = 0;

    // Both files are written under temporary names and moved into place only
    // when whole, so a failed export leaves no half file behind.
    bool logWanted = options.diagnostic_log;
    if (logWanted) {
        if (diagnosticLog.open(basePath + ".n2kdecoded.log", Platform::OutputFile::Mode::Atomic)) {
            writeDiagnosticHead(pgns, options);
        } else {
            logger->log(ErrCode::CouldNotOpen, "Failed to open export file: %s", diagnosticLog.path().c_str());
            logWanted = false;
        }
    }
    const bool logOpened = logWanted;
    Platform::OutputFile csv;
    if (!csv.open(basePath + ".n2kdecoded.csv", Platform::OutputFile::Mode::Atomic)) {
        logger->log(ErrCode::CouldNotOpen, "Failed to open export file: %s", csv.path().c_str());
        diagnosticLog.discard();
        return false;
    }

    uint64_t written = 0;
    uint64_t lastRow = 0;
    if (options.rollup_seconds != 0) {
        written = exportDocumentAsDecodedCsvRollUp(csv, &pgns, &options, progress);
        if (diagnosticLog.isOpen()) {
            diagnosticLog.line("");
            diagnosticLog.line(format("=== Export Complete (roll-up {}s) ===", options.rollup_seconds));
            diagnosticLog.line(format("Rows exported: {}", written));
            writeFinalCacheLine();
        }
    } else {
        std::unordered_map<uint32_t, uint64_t> startColumns;
        for (const auto& [pgn, start] : writeDecodedCsvHeader(csv, pgns, options))
            startColumns.emplace(pgn, start);
        const uint64_t headerCells = (options.include_position ? 11 : 9) + decodedFieldColumns;
        std::string placeholder(kPlaceholder);
        placeholder.append(headerCells, ',');

        const uint64_t total = progress ? rowsInRange() : 0;
        const bool tracePositions = diagnosticLog.isOpen() || options.include_position;
        N2KMsg_s head{};
        N2KMsg message;
        uint64_t index = 0;
        for (current = begin; current != end; ++current, ++index) {
            if (progress && index % kProgressRows == 0 && !progress(index, total)) {
                walkCancelled = true;
                cancelledAt = index;
                cancelTotal = total;
                break;
            }
            const TQRElement element = current.element();
            if (decodeN2kHeader(element, head)) {
                const auto column = startColumns.find(head.pgn);
                const bool position = tracePositions && isPositionPgn(head.pgn);
                if (column != startColumns.end() || position) {
                    loadMessage(element, message);
                    const std::string latitude = cachedLatitude;
                    const std::string longitude = cachedLongitude;
                    logPositionMessage(message, options);
                    updatePositionCache(message, options);
                    if (diagnosticLog.isOpen() && position &&
                        (!options.gps_source || *options.gps_source == message.source)) {
                        if (latitude == cachedLatitude && longitude == cachedLongitude) {
                            diagnosticLog.line("    >> cache unchanged");
                        } else {
                            diagnosticLog.line("    >> CACHE UPDATED lat=" + quoted(cachedLatitude) +
                                               " lon=" + quoted(cachedLongitude));
                            ++cacheUpdates;
                        }
                    }
                    if (column != startColumns.end()) {
                        formatDecodedCsvRow(csv, message, column->second, options);
                        lastRow = current.position();
                        if (++written >= decodedLineCap) {
                            TQRDoc::iterator next = current;
                            capReached = ++next != end;
                            break;
                        }
                    }
                }
            }
            if (element.variant().content == MV_N183)
                csv.line(placeholder);
        }
        if (diagnosticLog.isOpen()) {
            diagnosticLog.line("");
            diagnosticLog.line("=== Export Complete ===");
            diagnosticLog.line(format("Lines exported: {}", written));
            diagnosticLog.line(format("Position cache updates: {}", cacheUpdates));
            writeFinalCacheLine();
        }
    }

    if (!csv.commit()) {
        logger->log(ErrCode::Generic, "Failed to write export file: %s", csv.path().c_str());
        diagnosticLog.discard();
        return false;
    }
    bool logWritten = logOpened;
    if (logOpened && !diagnosticLog.commit()) {
        logger->log(ErrCode::Generic, "Failed to write export file: %s", diagnosticLog.path().c_str());
        logWritten = false;
    }
    if (walkCancelled) {
        logger->log(0, "Export cancelled at %zu/%zu elements", static_cast<size_t>(cancelledAt),
                    static_cast<size_t>(cancelTotal));
        return false;
    }
    if (options.rollup_seconds != 0) {
        if (capReached)
            logger->log(kWarning, "Decoded CSV roll-up stopped at %zu rows; the later periods were not exported",
                        static_cast<size_t>(written));
        logger->log(0, "Exported %zu Rows to %s", static_cast<size_t>(written), csv.path().c_str());
    } else {
        if (capReached)
            logger->log(kWarning, "Decoded CSV export stopped at %zu lines; the rows after row %zu were not exported",
                        static_cast<size_t>(written), static_cast<size_t>(lastRow));
        logger->log(0, "Exported %zu Lines to %s", static_cast<size_t>(written), csv.path().c_str());
    }
    if (logWritten)
        logger->log(0, "Diagnostic log: %s", diagnosticLog.path().c_str());
    return logWritten == options.diagnostic_log;
}

} // namespace Velmora
