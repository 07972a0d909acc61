#pragma once
// Helpers of the Qt tests: a receiver of posted messages, tables that count
// what they are asked, waiting on the event loop and pictures of widgets.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QPixmap>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "grid/GridTable.h"
#include "shell/qt/QtBridge.h"

namespace Velmora::ShellQtTest {

using Shell::PostedMessage;

// Keeps every private message it receives.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == PostedMessage::eventType()) {
            got.push_back(static_cast<PostedMessage*>(e)->message);
            return true;
        }
        return QObject::event(e);
    }
    int count(std::uint32_t message) const
    {
        int n = 0;
        for (auto m : got)
            n += m == message;
        return n;
    }
    std::vector<std::uint32_t> got;
};

// Runs the event loop until the condition holds or the time is up. The
// time is long: a busy machine can hold the test back for seconds, and a
// condition that holds ends the wait at once.
inline bool waitFor(const std::function<bool()>& condition, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Saves a picture of the widget under the build folder, for a person to look
// at; its path.
inline QString saveScreenshot(QWidget& widget, const char* name)
{
    QDir().mkpath(VELMORA_SCREENSHOT_DIR);
    const QString path = QString(VELMORA_SCREENSHOT_DIR) + "/" + name;
    const QPixmap picture = widget.grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    return path;
}

inline void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// A table of any size whose cells name their place; it counts the cells
// asked and records what the list does to it. Rows may be added from any thread.
class CountingTable : public GridTable {
public:
    CountingTable(std::uint64_t rows, std::vector<std::string> columns, bool sortable = true)
        : GridTable("fields", "Counting", sortable)
    {
        for (auto& c : columns)
            addColumn(c);
        setRows(rows);
    }
    void setRows(std::uint64_t rows) { count = rows; }

    std::uint64_t rowCount() override { return count; }
    bool cellTraits(std::uint64_t, const std::string& column, GridCellTraits& traits) override
    {
        auto it = traitsByColumn.find(column);
        if (it == traitsByColumn.end())
            return false;
        traits = it->second;
        return true;
    }
    std::string cellText(std::uint64_t row, const std::string& column) override
    {
        std::lock_guard lock(mutex);
        ++cellRequests;
        rowsAsked.insert(row);
        auto it = texts.find({row, column});
        if (it != texts.end())
            return it->second;
        return column + " " + std::to_string(row);
    }
    bool cellImage(std::uint64_t row, const std::string&, int& image) override
    {
        image = static_cast<int>(row % 2);
        return true;
    }
    void setCellText(std::uint64_t row, const std::string& column, const std::string& text) override
    {
        std::lock_guard lock(mutex);
        written.push_back({row, column, text});
    }
    bool sortByColumn(const std::string& column, bool ascending) override
    {
        sorts.push_back({column, ascending});
        return GridTable::sortByColumn(column, ascending);
    }
    void onCellSelected(std::uint64_t row, std::uint64_t column, const std::string& metaData) override
    {
        selected.push_back({row, std::to_string(column), metaData});
    }
    std::string cellMetaData(std::uint64_t row, std::uint64_t column) override
    {
        return "meta " + std::to_string(row) + "/" + std::to_string(column);
    }
    void contextMenuItems(std::vector<GridMenuItem>& items) override { items = menu; }
    bool onContextMenuCommand(std::uint32_t id) override
    {
        commands.push_back(id);
        return id == handledCommand;
    }
    std::string columnMetaData(std::uint64_t column) override
    {
        auto it = metaByColumn.find(column);
        return it == metaByColumn.end() ? std::string() : it->second;
    }
    std::vector<std::string> columnChoices(std::uint64_t) override { return choices; }

    void resetCounts()
    {
        std::lock_guard lock(mutex);
        cellRequests = 0;
        rowsAsked.clear();
    }

    struct Cell {
        std::uint64_t row;
        std::string column;
        std::string text;
        bool operator==(const Cell&) const = default;
    };
    struct Sort {
        std::string column;
        bool ascending;
        bool operator==(const Sort&) const = default;
    };

    std::mutex mutex;
    std::atomic<std::uint64_t> count {0};
    int cellRequests = 0;
    std::set<std::uint64_t> rowsAsked;
    std::map<std::pair<std::uint64_t, std::string>, std::string> texts;
    std::map<std::string, GridCellTraits> traitsByColumn;
    std::map<std::uint64_t, std::string> metaByColumn;
    std::vector<std::string> choices;
    std::vector<Cell> written;
    std::vector<Sort> sorts;
    std::vector<Cell> selected;
    std::vector<GridMenuItem> menu;
    std::vector<std::uint32_t> commands;
    std::uint32_t handledCommand = 0;
};

} // namespace Velmora::ShellQtTest
