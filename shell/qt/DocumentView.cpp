/*
 * Shows the list of one open log through a Qt model and view pair. DocRowsModel keeps only the
 * column names and a row count, which it reads again from the TQRDoc in update(). It builds a
 * row's grid only when a cell of that row is asked for, and keeps the last one so that all the
 * cells of a row share it. DocListView calls update() from onUpdate() and sets column widths again
 * when the names changed. It ties the selection to a document element index rather than to a row
 * number, so the selection follows its element when filters change. Clicks and keys select in the
 * document, which reports back through followSelection, and each context-menu command changes the
 * document before the list and the status bar are refreshed.
 */
#include "shell/qt/DocumentView.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

#include "adapters/ElementGridFactory.h"
#include "exports/DocumentExports.h"
#include "protocol/n2k/N2KMsg.h"
#include "protocol/n2k/UnitPreferences.h"
#include "shell/DocumentLogic.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/QtBridge.h"
#include "shell/qt/ShellDocument.h"

namespace Velmora::Shell {

namespace {
// Columns whose text the model makes itself rather than asking the row's grid; they are matched by
// name against the names read from the column set.
constexpr char kLineColumn[] = "Line";
constexpr char kTimestampColumn[] = "Timestamp";
// Pixels added to the measured text width for number columns and for autosized columns.
constexpr int kCellPadding = 14;
} // namespace

DocRowsModel::DocRowsModel(TQRDoc& doc, QObject* parent) : QAbstractTableModel(parent), doc(doc) {}

DocRowsModel::Change DocRowsModel::update()
{
    // The held row is dropped first, since after a document change row N may no longer hold the
    // element whose grid was cached for it.
    invalidate();
    const ColumnSet& set = doc.columns();
    std::vector<std::string> now;
    for (std::uint64_t i = 0; i < set.columnCount(); ++i)
        now.push_back(set.columnName(i));
    // Qt models count rows in int, so a larger document is clamped to INT_MAX rows.
    const int count = static_cast<int>(std::min<std::uint64_t>(doc.rowCount(), INT_MAX));
    // Any change in the names, their order or their count resets the whole model, which discards
    // the header's section sizes; onUpdate then calls rebuildColumns to set the widths again.
    if (now != names) {
        beginResetModel();
        names = std::move(now);
        rows = count;
        endResetModel();
        return Change::Columns;
    }
    if (count == rows)
        return Change::None;
    // Rows come and go at the end, so the columns keep their widths.
    if (count > rows) {
        // Going from 10 rows to 14 inserts rows 10 to 13; rows is set between begin and end so
        // that views reacting in endInsertRows already read the new count.
        beginInsertRows({}, rows, count - 1);
        rows = count;
        endInsertRows();
    } else {
        // Going from 14 rows back to 10 removes rows 10 to 13.
        beginRemoveRows({}, count, rows - 1);
        rows = count;
        endRemoveRows();
    }
    return Change::Rows;
}

void DocRowsModel::invalidate()
{
    // -1 never matches a real row, so the next rowAt builds a new grid.
    held.row = -1;
    held.list.reset();
    held.element = TQRElement();
}

int DocRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows; }

int DocRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(names.size());
}

const DocRowsModel::Row& DocRowsModel::rowAt(int row) const
{
    // This is a one-entry cache keyed by row, and it hits while one row's cells are asked in turn.
    // A different row builds a fresh grid and counts it in built.
    if (held.row == row)
        return held;
    held.row = row;
    held.element = doc.iteratorAt(static_cast<std::uint64_t>(row)).element();
    const GridPtr grid = makeElementGrid(held.element);
    ++built;
    GridTablePtr table = grid ? grid->tableByName("list") : nullptr;
    // A table is kept only when its name really is "list"; otherwise list stays null and the row's
    // other cells are blank.
    held.list = table && table->name() == "list" ? std::move(table) : nullptr;
    return held;
}

QString DocRowsModel::cellText(int row, const std::string& column) const
{
    // An invalid iterator gives empty text, which covers rows that have gone before the view
    // repaints.
    const TQRDocIterator it = doc.iteratorAt(static_cast<std::uint64_t>(row));
    if (!it.valid())
        return {};
    if (column == kLineColumn)
        return QString::number(row);
    if (column == kTimestampColumn)
        return toQString(formatTimeTicks(it.timestamp(),
                                         doc.selectedTimeSource() != 0 ? kTimePatternClock : kTimePatternSeconds));
    // Only columns other than Line and Timestamp make a grid; those two are read from the iterator
    // alone.
    const Row& r = rowAt(row);
    return r.list ? toQString(r.list->cellText(0, column)) : QString();
}

QVariant DocRowsModel::data(const QModelIndex& index, int role) const
{
    // This guards against indexes from a view that has not yet been told the model shrank.
    if (!index.isValid() || index.row() >= rows || index.column() >= static_cast<int>(names.size()))
        return {};
    const std::string& column = names[static_cast<size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
    // The tooltip repeats the cell text, so a cut-off cell can still be read in full.
    case Qt::ToolTipRole: return cellText(index.row(), column);
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        const Row& r = rowAt(index.row());
        // Rows without a list table get black text and the default background.
        if (!r.list)
            return role == Qt::ForegroundRole ? QVariant(QColor(Qt::black)) : QVariant();
        GridCellTraits traits;
        r.list->cellTraits(0, column, traits);
        if (role == Qt::ForegroundRole)
            return traits.textColourSet ? QVariant(toQColor(traits.textColourValue)) : QVariant();
        // Direction comes before the grid's colour: received and transmitted rows get their fixed
        // tint, and other rows get the grid's back colour when it sets one.
        switch (r.element.direction()) {
        case Direction::Rx: return toQColor(kReceivedBackground);
        case Direction::Tx: return toQColor(kTransmittedBackground);
        default: return traits.backColourSet ? QVariant(toQColor(traits.backColourValue)) : QVariant();
        }
    }
    default: return {};
    }
}

QVariant DocRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal sections have header data; the vertical header gets nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(names.size()))
        return {};
    if (role == Qt::DisplayRole)
        return toQString(names[static_cast<size_t>(section)]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

DocListView::DocListView(ShellDocument& document, QWidget* parent)
    : UniformTableView(parent), owner(document), rows(new DocRowsModel(document.model(), this))
{
    setObjectName("DocListView");
    setModel(rows);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setFrameShape(QFrame::NoFrame);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(true);
    // The default runner shows the menu modally and returns the chosen action's command from its
    // data, or 0 when the menu is dismissed; setMenuRunner can replace it.
    runMenu = [](QMenu& menu, const QPoint& at) -> std::uint32_t {
        QAction* chosen = menu.exec(at);
        return chosen ? chosen->data().toUInt() : 0;
    };
    // Mouse clicks select in the document; selection moved by keys goes through keyPressEvent.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            selectInDocument(index.row());
    });
    // Double-clicking a header divider fits that column to its visible cells; with Shift held,
    // every column is fitted.
    connect(horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
        autosizeColumns(column, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
}

DocListView::~DocListView() = default;

void DocListView::onUpdate()
{
    // The character width is measured again on each update, because rebuildColumns turns the
    // column set's widths, given in characters, into pixels with it.
    charWidth = GridTableListCtrl::averageCharWidth(this);
    const DocRowsModel::Change change = rows->update();
    if (change == DocRowsModel::Change::Columns)
        rebuildColumns(true);
    // A column reset clears Qt's selection, so the selected row is shown again even when its
    // number is unchanged.
    keepSelectedElement(change == DocRowsModel::Change::Columns);
    updateGeometries();
    viewport()->update();
}

void DocListView::keepSelectedElement(bool columnsChanged)
{
    if (!selectedElement) {
        if (selectedRow() >= 0)
            showRow(-1);
        return;
    }
    const std::optional<std::uint32_t> row = rowOfElement(owner.model(), *selectedElement);
    // The element was filtered out or lies past the row count, so the selection and the frame's
    // details for this document are both dropped.
    if (!row || *row >= static_cast<std::uint32_t>(rows->rowCount())) {
        selectedElement.reset();
        showRow(-1);
        owner.frame().forgetDetailsOf(owner.model());
        return;
    }
    if (columnsChanged || selectedRow() != static_cast<int>(*row))
        showRow(static_cast<int>(*row));
}

int DocListView::numberColumnWidth(const QFontMetrics& metrics, std::uint64_t largest)
{
    // Counts the decimal digits of largest and multiplies them by the widest digit glyph. For
    // example, 1234 has 4 digits, and with an 8-pixel widest digit the width is 4*8+14 = 46.
    int digits = 1;
    for (std::uint64_t v = largest; v >= 10; v /= 10)
        ++digits;
    int widestDigit = 0;
    for (char c = '0'; c <= '9'; ++c)
        widestDigit = std::max(widestDigit, metrics.horizontalAdvance(QChar(c)));
    return digits * widestDigit + kCellPadding;
}

void DocListView::rebuildColumns(bool)
{
    const ColumnSet& set = owner.model().columns();
    QHeaderView* header = horizontalHeader();
    const QFontMetrics metrics(font());
    // Row numbers go up to the element count (every element in view), so the
    // width holds whatever the filters leave.
    const std::uint32_t elements = owner.model().elementCount();
    // Rows are numbered from 0, so the largest number is elements - 1; zero elements is handled
    // apart so the subtraction cannot wrap.
    const int lineWidth = numberColumnWidth(metrics, elements == 0 ? 0 : elements - 1);
    for (int i = 0; i < rows->columnCount(); ++i) {
        int width = static_cast<int>(static_cast<double>(set.columnWidth(static_cast<std::uint64_t>(i))) * charWidth);
        const std::string& name = rows->columnNames()[static_cast<size_t>(i)];
        if (name == kLineColumn)
            width = std::max(width, lineWidth);
        header->resizeSection(i, width);
    }
}

void DocListView::selectInDocument(int row)
{
    if (row < 0)
        return;
    // The document tells the main window, which hands the row back through
    // followSelection.
    selectedElement = owner.model().elementIndexAt(static_cast<std::uint32_t>(row));
    owner.model().selectRow(static_cast<std::uint32_t>(row));
}

void DocListView::followSelection(std::uint64_t row)
{
    // A row past the view's count is ignored and leaves selectedElement as it was.
    if (row >= static_cast<std::uint64_t>(rows->rowCount()))
        return;
    selectedElement = owner.model().elementIndexAt(static_cast<std::uint32_t>(row));
    // showRow runs only when the row differs, so a selection made in this list does not scroll
    // again.
    if (selectedRow() != static_cast<int>(row))
        showRow(static_cast<int>(row));
}

std::optional<std::uint64_t> DocListView::selectedElementRow() const
{
    if (!selectedElement)
        return std::nullopt;
    const std::optional<std::uint32_t> row = rowOfElement(owner.model(), *selectedElement);
    if (!row || *row >= static_cast<std::uint32_t>(rows->rowCount()))
        return std::nullopt;
    return *row;
}

int DocListView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    // The view uses single selection, so there is at most one selected row.
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void DocListView::showRow(int row)
{
    // Without columns there is no index to select, so the selection is cleared instead.
    if (row < 0 || row >= rows->rowCount() || rows->columnCount() == 0) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex index = rows->index(row, 0);
    // The whole row becomes selected and current, so keyboard navigation continues from it.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    viewport()->update();
}

void DocListView::keyPressEvent(QKeyEvent* event)
{
    // The base class moves the selection first; the row it lands on is then read and passed to the
    // document, for any key.
    UniformTableView::keyPressEvent(event);
    const int row = selectedRow();
    if (row >= 0)
        selectInDocument(row);
}

void DocListView::focusInEvent(QFocusEvent* event)
{
    UniformTableView::focusInEvent(event);
    owner.showFiltersInPaneIfOther();
}

// Rows only, and only from the mouse: the keyboard's menu key shows nothing.
void DocListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() != QContextMenuEvent::Mouse)
        return;
    const QModelIndex index = indexAt(event->pos());
    // A right-click outside any row shows no menu.
    if (!index.isValid())
        return;
    openContextMenu(index.row(), event->globalPos());
}

void DocListView::openContextMenu(int clickedRow, const QPoint& globalPos)
{
    TQRDoc& doc = owner.model();
    std::vector<std::uint32_t> clickedPgns;
    N2KMsg msg;
    // When the element does not decode as an N2K message, clickedPgns stays empty and the menu is
    // told there is no PGN.
    if (doc.iteratorAt(static_cast<std::uint64_t>(clickedRow)).element().decodeN2k(msg))
        clickedPgns.push_back(msg.pgn());

    const ListContextMenu menu(!clickedPgns.empty(), doc.timeSourceCount(),
                               [&doc](std::uint64_t i) { return doc.timeSourceName(i); }, doc.selectedTimeSource(),
                               doc.isTimeRangeStartSet(), doc.isTimeRangeEndSet(), hexDisplay());
    QMenu popup(this);
    for (const ListMenuEntry& entry : menu.entries()) {
        // Command 0 marks a separator, so no real action uses 0.
        if (entry.command == 0) {
            popup.addSeparator();
            continue;
        }
        QAction* action = popup.addAction(toQString(entry.text));
        action->setData(entry.command);
        action->setEnabled(entry.enabled);
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    // The runner's command number is turned back into an action, plus a time source for that
    // action.
    const ListMenuChoice choice = menu.choice(runMenu(popup, globalPos));

    // The chosen row is selected in the document too, so that Message
    // Details shows the element the list shows selected.
    auto listUpdate = [this](bool toLast) {
        rows->update();
        updateGeometries();
        const int count = rows->rowCount();
        const int row = toLast ? std::max(0, count - 1) : 0;
        showRow(row);
        if (row < count)
            selectInDocument(row);
        else
            keepSelectedElement(false);
    };
    switch (choice.action) {
    case ListMenuAction::ExportPgnCsv: {
        const std::string path = owner.promptExportFileName(RawCsv);
        // A cancelled prompt breaks out to the time-range status line below.
        if (path.empty())
            break;
        // The status bar keeps the export's line.
        owner.showExportOutcome(RawCsv, exportAsCsv(doc, path, &clickedPgns));
        // Returning here skips the status update below, so the export outcome stays on the status
        // bar.
        return;
    }
    case ListMenuAction::ExportPgnDecodedCsv:
    case ListMenuAction::ExportAllDecodedCsv: {
        DecodedCsvOptions options;
        std::string path;
        if (owner.askDecodedCsvExport(options, path)) {
            const std::vector<std::uint32_t> pgns =
                choice.action == ListMenuAction::ExportPgnDecodedCsv ? clickedPgns : doc.selectedPgns();
            owner.showExportOutcome(DecodedCsv, exportAsDecodedCsv(doc, path, &pgns, options, unitPreferences(), {}));
            return;
        }
        break;
    }
    case ListMenuAction::TimeSource:
        doc.selectTimeSource(choice.timeSource);
        // A time source changes only the Timestamp text, so dropping the held row and repainting
        // is enough.
        rows->invalidate();
        viewport()->update();
        break;
    case ListMenuAction::SetRangeStart:
    case ListMenuAction::SetRangeEnd:
        // With no element at the clicked row, the range stays as it was.
        if (const auto element = doc.elementIndexAt(static_cast<std::uint32_t>(clickedRow))) {
            if (choice.action == ListMenuAction::SetRangeStart)
                doc.setTimeRangeStart(*element);
            else
                doc.setTimeRangeEnd(*element);
            // Setting the end jumps to the last row and setting the start jumps to the first,
            // which is where the new bound lies.
            listUpdate(choice.action == ListMenuAction::SetRangeEnd);
        }
        break;
    case ListMenuAction::ResetRangeStart:
        doc.clearTimeRangeStart();
        listUpdate(false);
        break;
    case ListMenuAction::ResetRangeEnd:
        doc.clearTimeRangeEnd();
        listUpdate(true);
        break;
    case ListMenuAction::ResetRange:
        doc.clearTimeRange();
        listUpdate(false);
        break;
    case ListMenuAction::HexAddresses:
        // Like the Units menu's command: every list and Message Details show
        // it at once, and it is kept.
        setHexDisplay(hexDisplay() ? 0 : 1);
        owner.frame().refreshAllViews();
        break;
    case ListMenuAction::None: break;
    }
    // Every path that reaches here, including None and cancelled exports, shows the time-range
    // status.
    owner.frame().setStatusText(timeRangeStatus(*doc.filters()));
}

int DocListView::contentWidth(int column) const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    const int first = topRow();
    // Only rows on screen are measured, from topRow for fullRows further rows; with no rows, last
    // is -1 and the width is the padding alone.
    const int last = std::min(rows->rowCount() - 1, first + fullRows());
    for (int row = first; row <= last; ++row)
        widest = std::max(widest, metrics.horizontalAdvance(rows->data(rows->index(row, column), Qt::DisplayRole).toString()));
    return widest + kCellPadding;
}

void DocListView::autosizeColumns(int column, bool all)
{
    QHeaderView* header = horizontalHeader();
    // Updates are off while resizing, so a resize of every column repaints only once.
    setUpdatesEnabled(false);
    if (all) {
        for (int i = 0; i < rows->columnCount(); ++i)
            header->resizeSection(i, std::max(contentWidth(i), header->sectionSizeHint(i)));
    } else if (column >= 0 && column < rows->columnCount()) {
        header->resizeSection(column, contentWidth(column));
    }
    setUpdatesEnabled(true);
}

} // namespace Velmora::Shell
