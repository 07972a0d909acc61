/*
 * Shows one grid table in a table view: a GridTableModel asks the table for each cell as rows
 * paint, and a CellDelegate picks an editor by column kind. Observer calls reach the view through
 * a dirty flag polled by the timer or through posted messages handled in event(), and both end in
 * refresh. Refresh rebuilds the columns when the planned set changes, sets the row count, fits
 * automatic widths and stretches one column over the spare width. Widths, order and hidden flags
 * go to the settings under the list's name when the user resizes, moves or hides a column;
 * applyingState keeps the view's own layout changes from being saved. Header clicks sort through
 * the table, and the context menu runs the table's commands or the CSV export.
 */
#include "shell/qt/GridTableListCtrl.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

#include "shell/Messages.h"
#include "shell/OutcomeText.h"
#include "shell/qt/GridTableModel.h"
#include "shell/qt/NumericEditor.h"
#include "shell/qt/QtBridge.h"

namespace Velmora::Shell {

namespace {

// A column fitted to its content starts at kMinAutoWidth, and fitAutoColumns never asks more than
// kMaxAutoWidth for it, so one long cell cannot push the other columns off screen.
constexpr int kMinAutoWidth = 40;
constexpr int kMaxAutoWidth = 480;

// File-type filter handed to the save dialog in exportWithDialog.
const char* const kCsvFilter = "comma separated variable file (*.csv)|*.csv|All Files (*.*)|*.*||";

// Editors by column kind: a drop-down list of choices, the numeric edit box,
// a plain edit box. Check-box columns toggle on a click instead.
class CellDelegate : public QStyledItemDelegate {
public:
    // Parented to the list, so the delegate is deleted with it; the list gives it the model and
    // table that each editor is built for.
    explicit CellDelegate(GridTableListCtrl* list) : QStyledItemDelegate(list), list(list) {}

    // Traits are asked of the table for this row, not taken from the model's per-column cache, so
    // one row may edit differently from another. Returning nullptr opens no editor: when no table
    // is shown, and for check-box columns, which mousePressEvent toggles instead.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        GridTableModel& model = list->tableModel();
        const GridTablePtr& table = model.table();
        if (!table)
            return nullptr;
        const auto row = static_cast<std::uint64_t>(index.row());
        const auto column = static_cast<std::uint64_t>(index.column());
        GridCellTraits traits;
        table->cellTraits(row, model.columnName(index.column()), traits);
        switch (traits.editKind) {
        case GridCellTraits::Choices: {
            auto* combo = new QComboBox(parent);
            // Choices for this cell win; an empty list falls back to the column's. Items also
            // carry their position, but setEditorData and setModelData match them by text.
            std::vector<std::string> choices = table->cellChoices(row, column);
            if (choices.empty())
                choices = table->columnChoices(column);
            for (size_t i = 0; i < choices.size(); ++i)
                combo->addItem(toQString(choices[i]), static_cast<int>(i));
            return combo;
        }
        case GridCellTraits::Numeric: {
            auto* editor = new NumericEditor(numericSettingsFromMetaData(table->columnMetaData(column)),
                                             numericLocaleChars(), parent);
            // The numeric editor ends itself, so the delegate's signals are emitted here by hand;
            // commitData comes before closeEditor so setModelData reads the value before the view
            // lets the editor go. The const_cast is needed because createEditor is const.
            connect(editor, &NumericEditor::finished, this, [this, editor](bool returnFocus) {
                auto* self = const_cast<CellDelegate*>(this);
                emit self->commitData(editor);
                emit self->closeEditor(editor, QAbstractItemDelegate::NoHint);
                if (returnFocus)
                    list->setFocus();
            });
            return editor;
        }
        case GridCellTraits::CheckImage:
            return nullptr;
        default:
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // EditRole gives the unflattened cell text, line breaks kept. For a combo, findText
        // returns -1 for a text that is not among the choices, which leaves no item selected.
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* numeric = qobject_cast<NumericEditor*>(editor)) {
            numeric->startWith(text);
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            combo->setCurrentIndex(combo->findText(text));
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(text);
            // Selecting all makes typing replace the old value; clearing the modified flag lets
            // setModelData write only what the user typed.
            line->selectAll();
            line->setModified(false);
        }
    }

    // Only a text the user changed is written.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* numeric = qobject_cast<NumericEditor*>(editor)) {
            // An empty result writes nothing.
            if (numeric->result())
                model->setData(index, *numeric->result());
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // Writes only when an item is chosen and its text differs, so picking the same value
            // again never calls setCellText.
            if (combo->currentIndex() >= 0 && combo->currentText() != index.data(Qt::EditRole).toString())
                model->setData(index, combo->currentText());
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            if (line->isModified())
                model->setData(index, line->text());
        }
    }

    // The numeric editor handles its own keys and focus.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Returning false passes every event straight to the numeric editor, so the base filter's
        // handling of Tab, Enter, Escape and focus loss never commits or closes it.
        if (qobject_cast<NumericEditor*>(object))
            return false;
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    GridTableListCtrl* list;
};

// Draws the style's check-box indicator into a transparent 16x16 pixmap, inset by one pixel, so
// check columns match the platform look; the constructor builds one per state.
QPixmap checkImage(QWidget* widget, bool checked)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton option;
    option.rect = QRect(1, 1, 14, 14);
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
    return pixmap;
}

} // namespace

GridTableListCtrl::GridTableListCtrl(std::string name, std::map<int, int> widths, QWidget* parent)
    : UniformTableView(parent), listName(std::move(name)), columnWidths(std::move(widths)),
      gridModel(new GridTableModel(this))
{
    setObjectName(toQString(listName));
    setModel(gridModel);
    setItemDelegate(new CellDelegate(this));
    // Column kinds that edit on a single click are started in mousePressEvent; others open on
    // double-click or the edit key.
    setEditTriggers(DoubleClicked | EditKeyPressed);
    setFrameShape(QFrame::StyledPanel);
    gridModel->setCheckImages(checkImage(this, false), checkImage(this, true));
    // An action's data carries the command id and a dismissed menu gives 0, so ids must be
    // nonzero; showHeaderMenu adds 1 to column numbers for this.
    runMenu = [](QMenu& menu, const QPoint& at) -> std::uint32_t {
        QAction* chosen = menu.exec(at);
        return chosen ? chosen->data().toUInt() : 0;
    };

    QHeaderView* h = horizontalHeader();
    h->setSortIndicatorShown(true);
    // Section -1 shows no sort arrow until a sort succeeds.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(h, &QHeaderView::sectionClicked, this, &GridTableListCtrl::onHeaderClicked);
    connect(h, &QHeaderView::customContextMenuRequested, this, &GridTableListCtrl::showHeaderMenu);
    // A resize by the user ends auto-fitting for that column and saves the state; resizes made by
    // the code itself run under applyingState and are ignored.
    connect(h, &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (applyingState)
            return;
        if (static_cast<size_t>(column) < autoWidth.size())
            autoWidth[column] = false;
        saveState();
    });
    connect(h, &QHeaderView::sectionMoved, this, [this] {
        if (!applyingState)
            saveState();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &GridTableListCtrl::onSelectionChanged);

    // Observer calls from other threads never touch widgets: they raise a flag that this timer
    // polls on the UI thread.
    connect(&timer, &QTimer::timeout, this, &GridTableListCtrl::onTimer);
    timer.start(kGridRefreshIntervalMs);
}

GridTableListCtrl::~GridTableListCtrl() { timer.stop(); }

double GridTableListCtrl::averageCharWidth(const QWidget* widget)
{
    if (!widget)
        return 10.0;
    static const QString sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Mean advance of the 62 letters and digits plus half a pixel: a sample 496 px wide gives 496
    // / 62 + 0.5 = 8.5.
    return QFontMetricsF(widget->font()).horizontalAdvance(sample) / 62.0 + 0.5;
}

void GridTableListCtrl::onTimer()
{
    // takeDirty reads and clears the flag the observer calls raise, so many calls between two
    // ticks fold into one refresh.
    if (takeDirty())
        refresh();
}

bool GridTableListCtrl::event(QEvent* e)
{
    // Reset rebuilds the rows at the table's count without touching the columns; select-row
    // selects the row in wParam and scrolls to it, ignoring a row outside the model.
    if (e->type() == PostedMessage::eventType()) {
        const auto* m = static_cast<PostedMessage*>(e);
        switch (m->message) {
        case WM_GRIDLIST_RESET:
            gridModel->resetRows(getTable()->rowCount());
            viewport()->update();
            return true;
        case WM_GRIDLIST_REFRESH:
            refresh();
            return true;
        case WM_GRIDLIST_SELECT_ROW: {
            const QModelIndex index = gridModel->index(static_cast<int>(m->wParam), 0);
            if (index.isValid()) {
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                scrollTo(index);
            }
            return true;
        }
        default:
            break;
        }
    }
    return UniformTableView::event(e);
}

void GridTableListCtrl::refresh()
{
    // Columns come first because a new plan resets the model; widths are fitted after the rows are
    // set, and updateGeometries sets the scroll range before scrolling to the bottom.
    setupColumns(columnWidths);
    const GridTablePtr table = getTable();
    gridModel->setTable(table);
    const std::uint64_t n = table->rowCount();
    gridModel->setRows(n);
    fitAutoColumns();
    updateGeometries();
    // takeContentGrew comes first so its flag is consumed on every refresh; the list follows the
    // end only when the count rose, e.g. 10 to 12 rows, and a shrink or an equal count keeps the
    // position.
    if (takeContentGrew() && n > lastRowCount && n > 0)
        scrollTo(gridModel->index(gridModel->rowCount() - 1, 0), PositionAtBottom);
    viewport()->update();
    lastRowCount = n;
    ++refreshes;
    emit refreshed();
}

void GridTableListCtrl::setupColumns(const std::map<int, int>& widths)
{
    const GridTablePtr table = getTable();
    // No plan means the columns stay as they are, with their widths, order and sort.
    auto specs = plannedColumns(*table, shownColumns);
    if (!specs)
        return;
    applyingState = true;
    shownColumns.clear();
    for (const ColumnSpec& s : *specs)
        shownColumns.push_back(s.name);
    // Each new column starts auto-fitted unless the constructor's map gives it a width; any
    // earlier stretch belongs to old sections and is dropped.
    autoWidth.assign(specs->size(), true);
    stretchColumn = -1;
    stretchExtra = 0;
    gridModel->setTable(table);
    gridModel->setColumns(std::move(*specs));
    sort.reset();
    QHeaderView* h = horizontalHeader();
    h->setSortIndicator(-1, Qt::AscendingOrder);
    // Moves are undone so visual order equals logical order before applyColumnState lays the saved
    // state over these defaults.
    for (int i = 0; i < h->count(); ++i) {
        if (h->visualIndex(i) != i)
            h->moveSection(h->visualIndex(i), i);
        h->setSectionHidden(i, false);
        auto it = widths.find(i);
        autoWidth[i] = it == widths.end();
        h->resizeSection(i, it == widths.end() ? kMinAutoWidth : it->second);
    }
    applyingState = false;
    applyColumnState();
}

void GridTableListCtrl::applyColumnState()
{
    // Without saved state the defaults from setupColumns stay.
    const auto state = loadColumnState(*ports().settings, listName, shownColumns.size());
    if (!state)
        return;
    applyingState = true;
    QHeaderView* h = horizontalHeader();
    for (int i = 0; i < h->count(); ++i) {
        // A saved width of 0 stands for auto-fit, as saveState writes it; any other width fixes
        // the column.
        if (state->widths[i] > 0) {
            h->resizeSection(i, state->widths[i]);
            autoWidth[i] = false;
        }
        h->setSectionHidden(i, state->hidden[i]);
    }
    // Moving each saved column to position v, left to right, builds the order: with [2,0,1],
    // column 2 goes to 0, then column 0 to 1, which leaves column 1 at 2.
    for (int v = 0; v < static_cast<int>(state->order.size()); ++v)
        h->moveSection(h->visualIndex(state->order[v]), v);
    applyingState = false;
}

void GridTableListCtrl::saveState()
{
    QHeaderView* h = horizontalHeader();
    ColumnState state;
    for (int i = 0; i < h->count(); ++i) {
        // Auto-fitted columns are saved as 0, so a fitted or stretched width never becomes a fixed
        // width in the settings; order lists the logical column at each visual position.
        state.widths.push_back(static_cast<size_t>(i) < autoWidth.size() && autoWidth[i] ? 0 : h->sectionSize(i));
        state.order.push_back(h->logicalIndex(i));
        state.hidden.push_back(h->isSectionHidden(i));
    }
    saveColumnState(*ports().settings, listName, state);
}

// Columns without a width of their own grow to fit their header and the rows
// on screen (never shrinking while the columns stay); the last shown column
// fills what is left.
void GridTableListCtrl::fitAutoColumns()
{
    QHeaderView* h = horizontalHeader();
    if (h->count() == 0)
        return;
    applyingState = true;
    // The stretch is taken back first, or its extra width would count as a fitted width that never
    // shrinks.
    undoStretch();
    const int top = topRow();
    // Only rows on screen are measured: from the top row through one partly shown row.
    const int last = std::min(gridModel->rowCount(), top + fullRows() + 1);
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 12;
    const int headerPadding = 4 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) +
                              style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int c = 0; c < h->count() && static_cast<size_t>(c) < autoWidth.size(); ++c) {
        if (!autoWidth[c] || h->isSectionHidden(c))
            continue;
        // Example: a header 60 px wide with 20 px of padding asks 80; a cell asking 130 raises it
        // to 130; the result is capped at kMaxAutoWidth and applied only if wider than the
        // section.
        int wanted = h->fontMetrics().horizontalAdvance(toQString(shownColumns[c])) + headerPadding;
        for (int r = top; r < last; ++r)
            wanted = std::max(wanted, itemDelegate()->sizeHint(option, gridModel->index(r, c)).width() + padding);
        wanted = std::min(wanted, kMaxAutoWidth);
        if (wanted > h->sectionSize(c))
            h->resizeSection(c, wanted);
    }
    stretchLastColumn();
    applyingState = false;
}

void GridTableListCtrl::undoStretch()
{
    QHeaderView* h = horizontalHeader();
    if (stretchColumn >= 0 && stretchColumn < h->count() && stretchExtra > 0)
        h->resizeSection(stretchColumn, std::max(h->sectionSize(stretchColumn) - stretchExtra, 20));
    stretchColumn = -1;
    stretchExtra = 0;
}

// The stretch column (or else the last shown one), when it has no width of
// its own, takes up what the other columns leave of the width, and gives it
// back when the list narrows.
void GridTableListCtrl::stretchLastColumn()
{
    QHeaderView* h = horizontalHeader();
    const bool wasApplying = applyingState;
    applyingState = true;
    undoStretch();
    int lastShown = -1;
    int named = -1;
    int used = 0;
    // Walks in visual order so the last shown column is the rightmost on screen; used sums all
    // shown columns after the stretch was taken back.
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        if (h->isSectionHidden(c))
            continue;
        lastShown = c;
        if (!stretchName.empty() && static_cast<size_t>(c) < shownColumns.size() && shownColumns[c] == stretchName)
            named = c;
        used += h->sectionSize(c);
    }
    if (named >= 0)
        lastShown = named;
    // Only an auto-fitted column stretches. Example: viewport 600, used 450, and a scroll bar
    // about to appear taking 17 leaves 133 to add.
    if (lastShown >= 0 && static_cast<size_t>(lastShown) < autoWidth.size() && autoWidth[lastShown]) {
        int width = viewport()->width();
        // The vertical scroll bar about to appear takes its share now.
        if (!verticalScrollBar()->isVisible() && gridModel->rowCount() > fullRows())
            width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const int spare = width - used;
        if (spare > 0) {
            h->resizeSection(lastShown, h->sectionSize(lastShown) + spare);
            stretchColumn = lastShown;
            stretchExtra = spare;
        }
    }
    // Restored rather than cleared, because fitAutoColumns calls this with applyingState already
    // set.
    applyingState = wasApplying;
}

void GridTableListCtrl::onHeaderClicked(int column)
{
    QHeaderView* h = horizontalHeader();
    const GridTablePtr table = getTable();
    // sort works out the next order from the column and whether the table sorts at all; the table
    // may still refuse, which clears the arrow.
    const auto order = sort.click(column, table->isSortable());
    bool sorted = false;
    if (order && static_cast<size_t>(column) < shownColumns.size())
        sorted = table->sortByColumn(shownColumns[column], order->ascending);
    // The header flips its own arrow on a click; show ours.
    if (sorted)
        h->setSortIndicator(column, order->ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    else
        h->setSortIndicator(-1, Qt::AscendingOrder);
    if (sorted)
        viewport()->update();
}

void GridTableListCtrl::showHeaderMenu(const QPoint& pos)
{
    QHeaderView* h = horizontalHeader();
    QMenu menu(this);
    for (int c = 0; c < h->count(); ++c) {
        QAction* a = menu.addAction(toQString(shownColumns[c]));
        a->setCheckable(true);
        a->setChecked(!h->isSectionHidden(c));
        // Data is the column plus 1, so 0 stays the dismissed menu.
        a->setData(c + 1);
    }
    const std::uint32_t chosen = runMenu(menu, h->mapToGlobal(pos));
    if (chosen == 0 || static_cast<int>(chosen) > h->count())
        return;
    const int c = static_cast<int>(chosen) - 1;
    const bool hide = !h->isSectionHidden(c);
    // Example: with 3 columns and 2 hidden, hiding the third gives 2 + 1 >= 3 and is refused.
    if (hide && h->hiddenSectionCount() + 1 >= h->count())
        return; // the last shown column stays
    h->setSectionHidden(c, hide);
    saveState();
}

void GridTableListCtrl::onSelectionChanged()
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    // An empty selection reports nothing, so the table keeps its last selected row.
    if (rows.isEmpty())
        return;
    const int row = rows.front().row();
    // Falls back to getTable when the model has not been given a table yet.
    const GridTablePtr table = gridModel->table() ? gridModel->table() : getTable();
    table->setSelectedRow(static_cast<std::uint64_t>(row));
    table->onCellSelected(static_cast<std::uint64_t>(row), 0, table->cellMetaData(static_cast<std::uint64_t>(row), 0));
}

void GridTableListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    showContextMenu(event->globalPos());
    event->accept();
}

void GridTableListCtrl::showContextMenu(const QPoint& globalPos)
{
    const GridTablePtr table = getTable();
    std::vector<GridMenuItem> items;
    table->contextMenuItems(items);
    if (items.empty())
        return;
    QMenu menu(this);
    for (const GridMenuItem& item : items)
        menu.addAction(toQString(item.text))->setData(item.id);
    const std::uint32_t chosen = runMenu(menu, globalPos);
    // Export is handled here with the file dialog and the item's text as its title; any other
    // command goes to the table, and a true result posts a refresh that event() carries out later.
    if (chosen == kExportTableCommand) {
        auto it = std::find_if(items.begin(), items.end(), [](const GridMenuItem& i) { return i.id == kExportTableCommand; });
        exportWithDialog(it->text);
        return;
    }
    if (table->onContextMenuCommand(chosen))
        postMessage(this, WM_GRIDLIST_REFRESH);
}

void GridTableListCtrl::exportWithDialog(const std::string& title)
{
    FileDialogRequest request;
    request.title = title;
    request.filter = kCsvFilter;
    request.defaultExtension = "csv";
    request.initialName = "*.csv";
    request.confirmOverwrite = true;
    const auto path = ports().fileDialogs->saveFile(request);
    // A cancelled dialog does nothing; otherwise the outcome goes to the message box and the
    // status line under exportTitle.
    if (!path)
        return;
    showOutcome(exportOutcomeMessage(exportTitle, exportCsv(*path)), *ports().messageBox, showStatus);
}

ExportOutcome GridTableListCtrl::exportCsv(const std::string& path) { return exportTableCsv(*getTable(), path); }

void GridTableListCtrl::mousePressEvent(QMouseEvent* event)
{
    // The base handler runs first so the click selects the cell before any editing starts.
    UniformTableView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // Drop-down, numeric and check-box columns edit on a single click.
    switch (gridModel->editKind(index.column())) {
    case GridCellTraits::Choices:
    case GridCellTraits::Numeric:
        edit(index);
        break;
    case GridCellTraits::CheckImage: {
        const GridTablePtr table = getTable();
        const auto row = static_cast<std::uint64_t>(index.row());
        const std::string& column = gridModel->columnName(index.column());
        int image = 0;
        table->cellImage(row, column, image);
        // Image 1 becomes "0" and anything else "1", including when cellImage fails and image
        // stays 0.
        table->setCellText(row, column, image == 1 ? "0" : "1");
        refresh();
        break;
    }
    default:
        break;
    }
}

void GridTableListCtrl::resizeEvent(QResizeEvent* event)
{
    UniformTableView::resizeEvent(event);
    // The spare width follows the new viewport width.
    stretchLastColumn();
}

void GridTableListCtrl::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    UniformTableView::closeEditor(editor, hint);
    // Refreshes after every edit so values the table derived or reformatted show at once.
    refresh();
}

} // namespace Velmora::Shell
