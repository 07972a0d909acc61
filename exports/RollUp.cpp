/*
 * Builds the decoded CSV's time roll-up. Columns are found or added by key, and samples store
 * timed texts. forEachRow sorts the samples by time and sweeps them into one row per period, where
 * each cell holds the latest text at or before the row's time. rollUpColumnsOf turns a decoded
 * message into column records labelled by its instance and type fields. columnHeaders tells apart
 * columns that share a header.
 */
#include "exports/RollUp.h"

#include <algorithm>
#include <map>

#include "platform/Format.h"
#include "protocol/n2k/N2KFieldInfo.h"
#include "protocol/n2k/N2KMsg.h"

namespace Velmora {

namespace {

constexpr std::string_view kNotAvailable = "Data not available";

// A value counts as available unless it is empty or the catalogue's not-available text; such
// values give no label and no column.
bool available(const std::string& text)
{
    return !text.empty() && text != kNotAvailable;
}

} // namespace

// Clamping the period to at least 1 keeps the millisecond step above zero in rowsNeeded and
// forEachRow.
RollUpTable::RollUpTable(uint32_t periodSeconds) : period_(std::max<uint32_t>(periodSeconds, 1))
{
}

uint32_t RollUpTable::addColumn(const std::string& key, const std::string& header, const std::string& sourceLabel,
                                const std::string& instanceLabel, const std::string& typeLabel)
{
    const auto found = columnIndex_.find(key);
    if (found != columnIndex_.end())
        return found->second;
    const auto index = static_cast<uint32_t>(columns_.size());
    columns_.push_back({key, header, sourceLabel, instanceLabel, typeLabel});
    columnIndex_.emplace(key, index);
    return index;
}

void RollUpTable::noteTime(uint64_t ms)
{
    if (!hasTime_) {
        hasTime_ = true;
        firstMs_ = lastMs_ = ms;
        return;
    }
    firstMs_ = std::min(firstMs_, ms);
    lastMs_ = std::max(lastMs_, ms);
}

void RollUpTable::addSample(uint64_t ms, uint32_t column, std::string text)
{
    // An unknown column is dropped before noteTime, so it never widens the time range.
    if (column >= columns_.size())
        return;
    noteTime(ms);
    samples_.push_back({ms, column, std::move(text)});
}

uint64_t RollUpTable::rowsNeeded() const
{
    if (!hasTime_ || columns_.empty())
        return 0;
    // With first 1000 ms, last 3500 ms and a 1 s period: (2500 + 999) / 1000 + 1 = 4 rows, at
    // 1000, 2000, 3000 and 4000 ms.
    const uint64_t step = uint64_t(period_) * 1000;
    // The last row is the first at or after lastMs.
    return (lastMs_ - firstMs_ + step - 1) / step + 1;
}

uint64_t RollUpTable::forEachRow(uint64_t maxRows, const std::function<void(const RollUpRow&)>& write)
{
    if (!hasTime_ || columns_.empty() || maxRows == 0)
        return 0;
    // A stable sort keeps insertion order among equal times, so the later-added sample for a
    // column at the same millisecond wins.
    std::stable_sort(samples_.begin(), samples_.end(),
                     [](const RollUpSample& a, const RollUpSample& b) { return a.ms < b.ms; });
    const uint64_t step = uint64_t(period_) * 1000;
    RollUpRow row;
    // Cells persist between rows: a column with no new sample repeats its last text, and it stays
    // empty until its first sample.
    row.cells.assign(columns_.size(), std::string());
    size_t next = 0;
    for (uint64_t k = 0;; ++k) {
        const uint64_t t = firstMs_ + k * step;
        for (; next < samples_.size() && samples_[next].ms <= t; ++next)
            row.cells[samples_[next].column] = samples_[next].text;
        row.index = k;
        row.ms = t;
        write(row);
        // Stops at maxRows or at the first row at or after lastMs, matching rowsNeeded; samples
        // after the final row's time are never shown.
        if (k + 1 >= maxRows || t >= lastMs_)
            return k + 1;
    }
}

std::vector<RollUpRow> RollUpTable::buildRows(uint64_t maxRows)
{
    std::vector<RollUpRow> rows;
    forEachRow(maxRows, [&](const RollUpRow& row) { rows.push_back(row); });
    return rows;
}

std::vector<std::string> RollUpTable::columnHeaders() const
{
    // Groups column indices by header, so that only headers shared by several columns get extra
    // labels.
    std::map<std::string, std::vector<uint32_t>> groups;
    for (uint32_t i = 0; i < columns_.size(); ++i)
        groups[columns_[i].header].push_back(i);

    std::vector<std::string> headers;
    headers.reserve(columns_.size());
    for (const RollUpColumn& column : columns_) {
        const std::vector<uint32_t>& group = groups[column.header];
        if (group.size() == 1) {
            headers.push_back(column.header);
            continue;
        }
        auto differs = [&](std::string RollUpColumn::*label) {
            for (uint32_t i : group)
                if (columns_[i].*label != columns_[group.front()].*label)
                    return true;
            return false;
        };
        std::vector<std::string> parts;
        // Labels go in type, instance, source order, each only when it differs within the group
        // and is not empty. For example, two "Temperature" columns differing only by source become
        // "Temperature [SA 3]" and "Temperature [SA 7]".
        for (std::string RollUpColumn::*label :
             {&RollUpColumn::typeLabel, &RollUpColumn::instanceLabel, &RollUpColumn::sourceLabel})
            if (differs(label) && !(column.*label).empty())
                parts.push_back(column.*label);
        if (parts.empty()) {
            headers.push_back(column.header);
            continue;
        }
        std::string text = column.header + " [";
        for (size_t i = 0; i < parts.size(); ++i)
            text += (i ? ", " : "") + parts[i];
        headers.push_back(text + "]");
    }

    std::unordered_map<std::string, uint32_t> seen;
    for (std::string& header : headers) {
        // The first occurrence keeps its text; the second gets " #1", the third " #2".
        const uint32_t earlier = seen[header]++;
        if (earlier > 0)
            header += format(" #{}", earlier);
    }
    return headers;
}

std::string stripUnits(std::string_view text)
{
    const size_t cut = text.find(" (");
    if (text.size() >= 2 && cut != std::string_view::npos)
        return std::string(text.substr(0, cut));
    return std::string(text);
}

std::vector<RollUpRecord> rollUpColumnsOf(N2KMsg& message, const UnitPreferences& units)
{
    std::vector<RollUpRecord> records;
    const uint64_t count = message.fieldCount();
    if (count == 0)
        return records;

    std::string instanceLabel;
    std::string typeLabel;
    // The last available instance and type fields set the labels, which then apply to every column
    // of the message.
    for (uint64_t i = 0; i < count; ++i) {
        const N2KFieldInfo* field = message.fieldAt(i);
        if (field == nullptr)
            continue;
        if (field->isInstanceField()) {
            const std::string text = field->valueText(kCatalogueUnits);
            if (available(text))
                instanceLabel = "Inst " + stripUnits(text);
        } else if (field->isTypeField()) {
            const std::string text = field->valueText(kCatalogueUnits);
            if (available(text)) {
                // Takes the text between the first '(' and the last ')' when it is non-empty, so
                // "3 (Fuel)" gives "Fuel"; otherwise the whole text.
                const size_t open = text.find('(');
                const size_t close = text.rfind(')');
                if (open != std::string::npos && close != std::string::npos && close > open + 1)
                    typeLabel = text.substr(open + 1, close - open - 1);
                else
                    typeLabel = text;
            }
        }
    }

    const std::string sourceLabel = format("SA {}", message.source);
    // The key prefix carries PGN, source and both labels, so the same field name from another
    // source or instance becomes a separate column.
    const std::string prefix = format("{}|{}|{}|{}|", message.pgn(), message.source, instanceLabel, typeLabel);
    for (uint64_t i = 0; i < count; ++i) {
        const N2KFieldInfo* field = message.fieldAt(i);
        if (field == nullptr || field->isInstanceField() || field->isTypeField())
            continue;
        std::string value = field->valueText(units);
        std::string name = field->name();
        if (!available(value) || name.empty())
            continue;
        RollUpRecord record;
        record.key = prefix + name;
        record.header = std::move(name);
        record.sourceLabel = sourceLabel;
        record.instanceLabel = instanceLabel;
        record.typeLabel = typeLabel;
        record.value = std::move(value);
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace Velmora
