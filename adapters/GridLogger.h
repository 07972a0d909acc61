#pragma once
// The application's message log: a logger that keeps its entries as the rows
// of a grid table, so that the Output pane shows them, sorts them and exports
// them. Any thread may log.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grid/GridTable.h"
#include "grid/IGrid.h"
#include "protocol/core/Logger.h"

namespace Velmora {

// One entry of the log. Never changes once added.
class LogRow {
public:
    LogRow(uint64_t line, std::string time, std::string result, int32_t code)
        : line(line), time(std::move(time)), result(std::move(result)), code(code)
    {
    }
    virtual ~LogRow() = default;

    uint64_t line;
    std::string time;
    std::string result;
    int32_t code;
};

using LogRowPtr = std::shared_ptr<LogRow>;

// The log is both a table named "Logger" and a grid named "Message Log": the
// two name() operations share one signature, so the grid's goes through here.
class LoggerGridFace : public IGrid {
public:
    std::string name() final { return gridName(); }

protected:
    virtual std::string gridName() = 0;
};

class GridLogger : public ILogger, public GridTable, public LoggerGridFace {
public:
    // Context-menu commands the log offers.
    static constexpr uint32_t kExportCommand = 12000;
    static constexpr uint32_t kClearCommand = 12001;

    explicit GridLogger(bool sortable = true);
    ~GridLogger() override;

    // ---- ILogger ----
    void log(int code, const char* format, ...) override;
    void log(const char* format, ...) override;
    void reserved() override {}
    // An empty time is filled with the local time of day, "hh:mm:ss".
    void logEntry(int code, std::string text, std::string time) override;
    void logText(std::string text) override;
    void logBlank() override;
    void clear() override;
    void writeTo(std::ostream& out, bool withHeader) override;
    // Creates the missing folders, then writes the file whole or not at all; a
    // file that cannot be written is logged as an error entry.
    void exportToFile(const std::string& path, bool withHeader) override;
    int reportResult(bool passed) override;

    // ---- IGridTable ----
    std::uint64_t rowCount() override;
    std::string rowId(std::uint64_t row) override;
    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(std::uint64_t row, const std::string& column) override;
    std::string cellMetaData(std::uint64_t row, std::uint64_t column) override;
    Colour rowBackColour(std::uint64_t row) override;
    void contextMenuItems(std::vector<GridMenuItem>& items) override;
    bool onContextMenuCommand(std::uint32_t id) override;
    void sortRows() override;

    // ---- IGrid ----
    std::uint64_t tableCount() override { return 1; }
    // The log itself, whatever the key or index; throws std::bad_weak_ptr
    // when no shared reference owns the log.
    GridTablePtr tableByName(const std::string& key) override;
    GridTablePtr tableAt(std::uint32_t index) override;

    // Background of a row of the given code.
    static Colour colourOfCode(int32_t code);
    // The current local time of day as "hh:mm:ss"; empty when unknown.
    static std::string localTimeText();

protected:
    std::string gridName() override { return title(); }

private:
    void sortRowsLocked();
    void notifyChanged();
    std::string formatEntry(const char* format, va_list args);
    void logFormatted(int code, const char* format, va_list args);

    std::vector<LogRowPtr> rows;
    uint64_t nextLine = 0;
    // Guards rows and nextLine; the table's own mutex guards only observers.
    std::mutex mutex;
};

} // namespace Velmora
