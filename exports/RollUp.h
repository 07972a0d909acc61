#pragma once
// The time roll-up of the decoded CSV export: every decoded field value is a
// timed sample of one column per (PGN, source, instance, type, field), written
// out as one row per period with each column carrying its latest value.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/n2k/UnitPreferences.h"

namespace Velmora {

class N2KMsg;

struct RollUpColumn {
    std::string key;
    std::string header;
    std::string sourceLabel;
    std::string instanceLabel;
    std::string typeLabel;
};

// A column a message feeds, with the value it gives it.
struct RollUpRecord : RollUpColumn {
    std::string value;
};

struct RollUpSample {
    uint64_t ms;
    uint32_t column;
    std::string text;
};

struct RollUpRow {
    uint64_t index = 0;
    uint64_t ms = 0;
    std::vector<std::string> cells;
};

// Times are 64-bit milliseconds, so a log that runs across any boundary of
// 32-bit milliseconds keeps its order.
class RollUpTable {
public:
    // A period of 0 counts as 1 second.
    explicit RollUpTable(uint32_t periodSeconds);

    // The index of the column with this key, added at the end when new; the
    // texts of an existing column stay as they were.
    uint32_t addColumn(const std::string& key, const std::string& header, const std::string& sourceLabel,
                       const std::string& instanceLabel, const std::string& typeLabel);
    // Ignored for a column index the table does not have.
    void addSample(uint64_t ms, uint32_t column, std::string text);
    void noteTime(uint64_t ms);

    // Rows from the first time noted, one per period, until the first row at
    // or after the last time, or maxRows rows.
    std::vector<RollUpRow> buildRows(uint64_t maxRows);
    // The same rows, handed out one at a time (the row is reused); returns
    // the count. Orders the samples by time first.
    uint64_t forEachRow(uint64_t maxRows, const std::function<void(const RollUpRow&)>& write);
    // Rows the time range needs, without any cap; 0 when there is nothing to write.
    uint64_t rowsNeeded() const;

    // Headers made unique: shared headers get the labels that tell their
    // columns apart, then " #1", " #2"... for what is still equal.
    std::vector<std::string> columnHeaders() const;

    const std::vector<RollUpColumn>& columns() const { return columns_; }
    bool hasTime() const { return hasTime_; }
    uint64_t firstMs() const { return firstMs_; }
    uint64_t lastMs() const { return lastMs_; }
    uint32_t periodSeconds() const { return period_; }

private:
    uint32_t period_;
    std::vector<RollUpColumn> columns_;
    std::unordered_map<std::string, uint32_t> columnIndex_;
    std::vector<RollUpSample> samples_;
    bool hasTime_ = false;
    uint64_t firstMs_ = 0;
    uint64_t lastMs_ = 0;
};

// The columns a message feeds: one per field with an available value, keyed
// by PGN, source, the message's instance and type labels and the field name.
// Values are in the units given; the instance and type labels in the
// catalogue's.
std::vector<RollUpRecord> rollUpColumnsOf(N2KMsg& message, const UnitPreferences& units);

// The text before its first " (" (a value without its unit or description).
std::string stripUnits(std::string_view text);

} // namespace Velmora
