#pragma once
// The list control that shows one grid table: cells, colours and check
// images asked of the table as the rows are painted, editing by column kind,
// sorting by header clicks, the table's context menu with a CSV export, and
// column widths, order and visibility kept in the settings under its name.
//
// Observer calls may come on any thread: they only store the table and raise
// flags; a 250 ms timer on the UI thread turns them into one refresh.
#include <QPoint>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/GridListLogic.h"
#include "shell/qt/UniformTableView.h"

class QMenu;

namespace Velmora::Shell {

class GridTableModel;

class GridTableListCtrl : public UniformTableView, public GridListObserver {
    Q_OBJECT
public:
    // `name` names the settings section of the column state; a column
    // without a width in `columnWidths` fits its content.
    GridTableListCtrl(std::string name, std::map<int, int> columnWidths, QWidget* parent = nullptr);
    ~GridTableListCtrl() override;

    // UI thread: reads the table again (columns, row count, colours).
    void refresh();
    // Writes the table shown as CSV; failed, with the file and the reason,
    // when it could not be written.
    ExportOutcome exportCsv(const std::string& path);
    // How the export of the context menu is told: its title in the status
    // line and the message box ("Table export" by default), and where the
    // status line goes (nowhere by default).
    using StatusLine = std::function<void(const std::string& line)>;
    void reportExports(std::string title, StatusLine statusLine)
    {
        exportTitle = std::move(title);
        showStatus = std::move(statusLine);
    }
    // The table's context menu at a screen position.
    void showContextMenu(const QPoint& globalPos);

    const std::string& name() const { return listName; }
    const std::vector<std::string>& columnNames() const { return shownColumns; }
    GridTableModel& tableModel() { return *gridModel; }
    // Refreshes so far (the timer's, the messages' and direct calls).
    int refreshCount() const { return refreshes; }

    // Shows a menu and returns the chosen command, 0 when dismissed. Tests
    // replace it; by default the menu runs modally at the position.
    using MenuRunner = std::function<std::uint32_t(QMenu& menu, const QPoint& globalPos)>;
    void setMenuRunner(MenuRunner runner) { runMenu = std::move(runner); }

    // The column, by name, that takes the width the others leave (when it
    // has no width of its own); by default the last one shown.
    void setStretchColumn(std::string name) { stretchName = std::move(name); }

    // Average width of a character of the widget's font: 10 without a widget.
    static double averageCharWidth(const QWidget* widget);

signals:
    void refreshed();

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void onTimer();
    void setupColumns(const std::map<int, int>& widths);
    void applyColumnState();
    void saveState();
    void fitAutoColumns();
    void stretchLastColumn();
    void undoStretch();
    void onHeaderClicked(int column);
    void showHeaderMenu(const QPoint& pos);
    void onSelectionChanged();
    void exportWithDialog(const std::string& title);

    std::string listName;
    std::map<int, int> columnWidths;
    std::vector<std::string> shownColumns;
    std::vector<bool> autoWidth;
    GridTableModel* gridModel;
    QTimer timer;
    HeaderSort sort;
    std::uint64_t lastRowCount = 0;
    int refreshes = 0;
    bool applyingState = false;
    int stretchColumn = -1;
    int stretchExtra = 0;
    std::string stretchName;
    MenuRunner runMenu;
    std::string exportTitle = "Table export";
    StatusLine showStatus;
};

} // namespace Velmora::Shell
