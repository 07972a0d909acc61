#pragma once
// The list of one open log: a view over the document's rows that holds no
// rows itself. It knows the row count and asks for the cells on screen as
// it paints them; "Line" and "Timestamp" it fills itself, every other cell
// comes from the "list" table of the row element's grid. Selecting a row
// selects it in the document (which shows it in Message Details), focusing
// the list shows the document's filters in the Filter View, and a context
// menu offers per-PGN exports, the time source, a range and hex addresses.
#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "grid/IGrid.h"
#include "shell/qt/UniformTableView.h"

class QFontMetrics;
class QMenu;

namespace Velmora::Shell {

class ShellDocument;

// Cells of the document's rows. The row count and the column names change
// only in update(), so that the view is always told of a change.
class DocRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DocRowsModel(TQRDoc& doc, QObject* parent = nullptr);

    enum class Change { None, Rows, Columns };
    // Reads the column set and the row count again.
    Change update();
    // Forgets the row held for painting (the content changed).
    void invalidate();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<std::string>& columnNames() const { return names; }
    // Grids made so far: one per row painted, however many cells it has.
    std::uint64_t gridsBuilt() const { return built; }

    // Row backgrounds by direction (0x00BBGGRR): received, transmitted.
    static constexpr Colour kReceivedBackground = 0xCCFFCC;
    static constexpr Colour kTransmittedBackground = 0xEAD999;

private:
    struct Row {
        int row = -1;
        TQRElement element;
        GridTablePtr list; // null when the grid has no "list" table
    };
    const Row& rowAt(int row) const;
    QString cellText(int row, const std::string& column) const;

    TQRDoc& doc;
    std::vector<std::string> names;
    int rows = 0;
    // The row last painted: a row's cells are asked one after another, so
    // they share one grid.
    mutable Row held;
    mutable std::uint64_t built = 0;
};

class DocListView : public UniformTableView {
    Q_OBJECT
public:
    explicit DocListView(ShellDocument& document, QWidget* parent = nullptr);
    ~DocListView() override;

    // After the document changed: columns, row count, repaint.
    void onUpdate();

    DocRowsModel& rowsModel() { return *rows; }
    ShellDocument& document() { return owner; }
    // The row the list shows as selected, -1 when none.
    int selectedRow() const;
    // The row of the element the document selected last, when it is in view.
    std::optional<std::uint64_t> selectedElementRow() const;
    // Selects and shows a row without telling the document (as the menu does).
    void showRow(int row);
    // The document selected the row: the list shows it selected and keeps to
    // its element when the rows change.
    void followSelection(std::uint64_t row);

    // Pixels a column needs for every number up to `largest` in the font.
    static int numberColumnWidth(const QFontMetrics& metrics, std::uint64_t largest);

    // The context menu of a row at a position of the viewport.
    void openContextMenu(int row, const QPoint& globalPos);
    using MenuRunner = std::function<std::uint32_t(QMenu& menu, const QPoint& globalPos)>;
    void setMenuRunner(MenuRunner runner) { runMenu = std::move(runner); }

    // Column widths: with `all` every column gets the larger of its header's
    // and its shown cells' widths, otherwise the one column its cells' width.
    void autosizeColumns(int column, bool all);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuildColumns(bool namesChanged);
    int contentWidth(int column) const;
    // Selects the row in the document, which shows it in Message Details.
    void selectInDocument(int row);
    // After the rows changed: the selection moves to its element's new row,
    // or goes (with Message Details) when the element is no longer in view.
    void keepSelectedElement(bool columnsChanged);

    ShellDocument& owner;
    DocRowsModel* rows;
    double charWidth = 1.0;
    // The element of the selected row, kept across filter changes.
    std::optional<std::uint32_t> selectedElement;
    MenuRunner runMenu;
};

} // namespace Velmora::Shell
