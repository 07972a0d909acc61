/*
 * Keeps the log's entries as the rows of one grid table, which is also its own single grid. Every
 * log call ends in logEntry: it stamps a time, appends a row with the next line number under the
 * mutex, then notifies grid observers after unlocking. Reads such as cellText and rowBackColour
 * take the same mutex. Sorting reorders the rows in place, and export turns them into text before
 * writing the file.
 */
#include "adapters/GridLogger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "platform/Format.h"
#include "platform/OutputFile.h"
#include "protocol/core/DesktopErr.h"

namespace Velmora {

namespace {

// Column names in display order. sortRowsLocked uses a name's index here as its sort key.
const char* const kColumns[] = {"Line", "Time", "Result", "Error"};

} // namespace

GridLogger::GridLogger(bool sortable) : GridTable("Logger", "Message Log", sortable)
{
    for (const char* column : kColumns)
        addColumn(column);
}

GridLogger::~GridLogger()
{
    std::lock_guard lock(mutex);
    rows.clear();
}

std::string GridLogger::formatEntry(const char* format, va_list args)
{
    if (format == nullptr)
        return {};
    va_list copy;
    // The first vsnprintf consumes the va_list it is given, so it measures on a copy and args
    // stays usable for the second call.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        throw std::runtime_error("GridLogger: the log format cannot be formatted");
    std::string text(static_cast<size_t>(n), '\0');
    // The size passed counts the terminator, for which std::string keeps room past size().
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void GridLogger::logFormatted(int code, const char* format, va_list args)
{
    logEntry(code, formatEntry(format, args), {});
}

void GridLogger::log(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        logFormatted(code, format, args);
    } catch (...) {
        // va_end runs on both paths, so the list started above is always ended, even when
        // formatting throws.
        va_end(args);
        throw;
    }
    va_end(args);
}

void GridLogger::log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        logFormatted(0, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

std::string GridLogger::localTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
        return {};
    return format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

void GridLogger::logEntry(int code, std::string text, std::string time)
{
    // The clock is read before locking, so the lock covers only the append.
    if (time.empty())
        time = localTimeText();
    {
        std::lock_guard lock(mutex);
        rows.push_back(std::make_shared<LogRow>(nextLine++, std::move(time), std::move(text), code));
    }
    // Notified outside the lock because an observer that reads the table calls rowCount or
    // cellText, which lock the same non-recursive mutex.
    notifyChanged();
}

void GridLogger::logText(std::string text)
{
    logEntry(0, std::move(text), {});
}

void GridLogger::logBlank()
{
    logEntry(0, {}, {});
}

void GridLogger::clear()
{
    {
        std::lock_guard lock(mutex);
        // Line numbers restart from 0 after a clear.
        nextLine = 0;
        rows.clear();
        sortRowsLocked();
    }
    notifyChanged();
}

// Observers run on the logging thread, after the rows are unlocked.
void GridLogger::notifyChanged()
{
    // Nothing is notified while no shared_ptr owns the log, as during construction. The base is
    // named because the log has two shared-from-this faces.
    const auto self = inheritable_enable_shared_from_this<IGrid>::weak_from_this().lock();
    if (self)
        notifyGridChanged(self);
}

void GridLogger::writeTo(std::ostream& out, bool withHeader)
{
    if (withHeader)
        out << "Line, Time, Result, Error\r\n";
    std::lock_guard lock(mutex);
    // With a header, each row is written as "line, time, result, description (code)". Without one,
    // only the result text is written, and a blank line ends the output either way.
    for (const LogRowPtr& row : rows) {
        if (withHeader)
            out << row->line << ", " << row->time << ", " << row->result << ", " << errorCodeDescription(row->code)
                << " (" << row->code << ")\r\n";
        else
            out << row->result << "\r\n";
    }
    out << "\r\n";
}

void GridLogger::exportToFile(const std::string& path, bool withHeader)
{
    // A folder that cannot be created is not reported here; the open below then fails and logs the
    // error.
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);

    // The text is built first, under writeTo's lock, so the file is written in one call and no
    // lock is held during file I/O.
    std::ostringstream text;
    writeTo(text, withHeader);
    Platform::OutputFile file;
    if (!file.open(path, Platform::OutputFile::Mode::Atomic)) {
        // The failure becomes a log row itself, which needs the mutex that writeTo has already
        // released.
        log(ErrCode::CouldNotOpen, "Failed to open export file: %s", path.c_str());
        return;
    }
    file.write(text.view());
    if (!file.commit())
        log(ErrCode::Generic, "Failed to write export file: %s", path.c_str());
}

int GridLogger::reportResult(bool passed)
{
    if (passed) {
        log(0, "Passed");
        return 0;
    }
    log(ErrCode::ResultFailed, "!!!!  Failed  !!!!");
    return ErrCode::ResultFailed;
}

std::uint64_t GridLogger::rowCount()
{
    std::lock_guard lock(mutex);
    return rows.size();
}

std::string GridLogger::rowId(std::uint64_t row)
{
    // Row 0 is named "row". Other rows inside the table become names such as "ROW_03", and rows
    // past the end become "ROW Error".
    if (row == 0)
        return "row";
    if (row < rowCount())
        return format("ROW_{:02}", row);
    return "ROW Error";
}

bool GridLogger::cellTraits(std::uint64_t, const std::string&, GridCellTraits&)
{
    return false;
}

std::string GridLogger::cellText(std::uint64_t row, const std::string& column)
{
    std::lock_guard lock(mutex);
    if (row >= rows.size())
        return "Row Out Of Range";
    const LogRow& r = *rows[row];
    if (column == "Line")
        return std::to_string(r.line);
    if (column == "Time")
        return r.time;
    if (column == "Result")
        return r.result;
    if (column == "Error")
        return errorCodeDescription(r.code);
    return "Column Out Of Range";
}

std::string GridLogger::cellMetaData(std::uint64_t, std::uint64_t column)
{
    if (column < columnCount())
        return format("cellMetaData_{:02}", column);
    return "cellMetaDataErr";
}

Colour GridLogger::colourOfCode(int32_t code)
{
    // Every negative code shares one colour, 0 and 10 to 21 each have their own, and any other
    // code falls to the default.
    if (code < 0)
        return 0xAAAAFF;
    switch (code) {
    case 0: return 0xCCFFCC;
    case 10: return 0x0000FF;
    case 11: return 0x8080FF;
    case 12: return 0x00A5FF;
    case 13: return 0x00FFFF;
    case 14: return 0x00FF00;
    case 15: return 0x00C000;
    case 16: return 0xFF0000;
    case 17: return 0xEAD999;
    case 18: return 0x2D52A0;
    case 19: return 0x87B8DE;
    case 20: return 0xA000A0;
    case 21: return 0xC0C0C0;
    default: return 0xAACCFF;
    }
}

Colour GridLogger::rowBackColour(std::uint64_t row)
{
    std::lock_guard lock(mutex);
    if (row >= rows.size())
        return 0xFFFFFF;
    return colourOfCode(rows[row]->code);
}

void GridLogger::contextMenuItems(std::vector<GridMenuItem>& items)
{
    items.push_back({kExportCommand, "Export log to File"});
    items.push_back({kClearCommand, "Clear log"});
}

// The grid list control saves the shown table itself on the export command.
bool GridLogger::onContextMenuCommand(std::uint32_t id)
{
    if (id != kClearCommand)
        return false;
    clear();
    return true;
}

void GridLogger::sortRows()
{
    std::lock_guard lock(mutex);
    sortRowsLocked();
}

void GridLogger::sortRowsLocked()
{
    if (!isSortable())
        return;
    // The first sort entry that names a column decides; with none, rows keep
    // their order.
    int key = -1;
    for (const std::string& entry : sortColumns()) {
        const auto* found = std::find(std::begin(kColumns), std::end(kColumns), entry);
        if (found != std::end(kColumns)) {
            key = static_cast<int>(found - std::begin(kColumns));
            break;
        }
    }
    if (key >= 0) {
        // stable_sort keeps rows with equal keys in log order. Times are zero-padded "hh:mm:ss"
        // text, so text order matches clock order within one day. The Error column sorts by
        // description text, not by numeric code.
        std::stable_sort(rows.begin(), rows.end(), [key](const LogRowPtr& a, const LogRowPtr& b) {
            switch (key) {
            case 0: return a->line < b->line;
            case 1: return a->time < b->time;
            case 2: return a->result < b->result;
            default: return errorCodeDescription(a->code) < errorCodeDescription(b->code);
            }
        });
    }
    // Descending order is the ascending result reversed.
    if (!sortAscending())
        std::reverse(rows.begin(), rows.end());
}

GridTablePtr GridLogger::tableByName(const std::string&)
{
    return inheritable_enable_shared_from_this<IGridTable>::shared_from_this();
}

GridTablePtr GridLogger::tableAt(std::uint32_t)
{
    return inheritable_enable_shared_from_this<IGridTable>::shared_from_this();
}

} // namespace Velmora
