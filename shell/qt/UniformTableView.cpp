/*
 * Implements a QAbstractItemView whose rows all share one height, so every geometry question
 * (which row lies under a point, where a row is drawn, which rows a drag rectangle covers) is
 * answered with arithmetic on the top row and the row height instead of per-row storage. The
 * vertical scroll bar's value is the top row number. The horizontal one is a pixel offset passed
 * on to the header, which owns column order, widths and hiding. updateGeometries places the header
 * above the viewport and sets both scroll ranges; model changes, header signals and font or style
 * changes call it again.
 */
#include "shell/qt/UniformTableView.h"

#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>

namespace Velmora::Shell {

UniformTableView::UniformTableView(QWidget* parent) : QAbstractItemView(parent), header(new QHeaderView(Qt::Horizontal, this))
{
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSectionsMovable(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Resizing or moving a column shifts every later section, so the horizontal range and the
    // painted cells must both follow.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { updateGeometries(); });
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setHorizontalScrollMode(ScrollPerPixel);
    // Replaces the member's default height with one derived from the font before any layout uses
    // it.
    updateRowHeight();
}

// The header outlives this part of the view while the widget is torn down.
UniformTableView::~UniformTableView() { header->disconnect(this); }

// The header reads its column count and titles from the same model; the new row count then resizes
// the scroll ranges.
void UniformTableView::setModel(QAbstractItemModel* m)
{
    QAbstractItemView::setModel(m);
    header->setModel(m);
    updateGeometries();
}

// Without a model the count is 0, so the scroll ranges collapse to 0 and painting stops early.
int UniformTableView::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int UniformTableView::topRow() const { return verticalScrollBar()->value(); }

// Integer division leaves out a partly shown last row: a 100 px viewport with 22 px rows gives 4.
// The floor of 1 keeps page steps and bottom positioning moving when the viewport is shorter than
// one row.
int UniformTableView::fullRows() const { return std::max(1, viewport()->height() / rowHeightPx); }

void UniformTableView::setShowGrid(bool show)
{
    showGrid = show;
    viewport()->update();
}

void UniformTableView::updateRowHeight()
{
    // Font height plus 6 px of padding, never under 18: a 13 px font gives 19. Callers follow it
    // with updateGeometries, because fullRows and the scroll range depend on it.
    rowHeightPx = std::max(fontMetrics().height() + 6, 18);
}

QRect UniformTableView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || header->isSectionHidden(index.column()))
        return {};
    // Rows far off screen are placed just beyond it; their rectangles are
    // only compared against the viewport.
    const long long offset = std::clamp<long long>(static_cast<long long>(index.row()) - topRow(), -100000, 100000);
    // x comes from the header's viewport position, which already subtracts the horizontal scroll;
    // y counts rows from the top, so rows above the viewport get a negative y. With top 40 and a
    // 20 px height, row 50 sits at y 200.
    return QRect(header->sectionViewportPosition(index.column()), static_cast<int>(offset * rowHeightPx),
                 header->sectionSize(index.column()), rowHeightPx);
}

// Points above the viewport give no index. Otherwise the row is the top row plus whole rows down:
// y 45 with a 20 px height and top 100 gives row 102. Points below the last row or right of the
// last column (logicalIndexAt returns -1) give an invalid index.
QModelIndex UniformTableView::indexAt(const QPoint& point) const
{
    if (!model() || point.y() < 0)
        return {};
    const long long row = static_cast<long long>(topRow()) + point.y() / rowHeightPx;
    if (row >= rowCount())
        return {};
    const int column = header->logicalIndexAt(point.x());
    if (column < 0)
        return {};
    return model()->index(static_cast<int>(row), column, rootIndex());
}

// EnsureVisible scrolls only when the row is off screen, and then makes it the first or the last
// full row: with top 10 and 5 full rows, row 20 gives a new top of 16. The other hints ignore the
// current position.
void UniformTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int top = topRow();
    const int rows = fullRows();
    int newTop = top;
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            newTop = row;
        else if (row >= top + rows)
            newTop = row - rows + 1;
        break;
    case PositionAtTop: newTop = row; break;
    case PositionAtBottom: newTop = row - rows + 1; break;
    case PositionAtCenter: newTop = row - rows / 2; break;
    }
    // setValue clamps to the range set in updateGeometries, so a bottom or centre hint near the
    // end stops at the last full page.
    verticalScrollBar()->setValue(std::max(0, newTop));

    // A list that selects whole rows shows a row by scrolling up or down
    // only: a click in a wide cell leaves the columns where they are.
    if (selectionBehavior() != SelectRows && !header->isSectionHidden(index.column())) {
        // In other selection modes a column left of the view is scrolled to its left edge. A
        // column past the right edge is brought in until its right edge meets the viewport's, but
        // never further than its left edge when it is wider than the viewport. sectionPosition
        // ignores scrolling, so it compares directly with the bar's value.
        QScrollBar* h = horizontalScrollBar();
        const int left = header->sectionPosition(index.column());
        const int right = left + header->sectionSize(index.column());
        const int width = viewport()->width();
        if (left < h->value())
            h->setValue(left);
        else if (right > h->value() + width)
            h->setValue(std::min(left, right - width));
    }
}

// With no current index, every action gives row 0 at the first shown column. Otherwise rows move
// by one, by a page of fullRows, or to either end, clamped to 0..rows-1 in long long so that row
// plus page cannot overflow. Columns move in on-screen (visual) order, skip hidden sections and
// stay put at either end.
QModelIndex UniformTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (!model() || rows == 0 || header->count() == 0)
        return {};
    QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : 0;
    int visual = current.isValid() ? header->visualIndex(current.column()) : 0;
    auto nextShown = [this](int from, int step) {
        for (int v = from + step; v >= 0 && v < header->count(); v += step)
            if (!header->isSectionHidden(header->logicalIndex(v)))
                return v;
        return from;
    };
    if (!current.isValid()) {
        visual = nextShown(-1, 1);
    } else {
        const long long page = fullRows();
        long long target = row;
        switch (action) {
        case MoveUp: target = row - 1; break;
        case MoveDown: target = row + 1; break;
        case MovePageUp: target = row - page; break;
        case MovePageDown: target = row + page; break;
        case MoveHome: target = 0; break;
        case MoveEnd: target = rows - 1; break;
        case MoveLeft:
        case MovePrevious: visual = nextShown(visual, -1); break;
        case MoveRight:
        case MoveNext: visual = nextShown(visual, 1); break;
        }
        row = static_cast<int>(std::clamp<long long>(target, 0, rows - 1));
    }
    return model()->index(row, header->logicalIndex(visual), rootIndex());
}

int UniformTableView::horizontalOffset() const { return horizontalScrollBar()->value(); }

int UniformTableView::verticalOffset() const
{
    // The top row times the row height can exceed int on very long tables, so the pixel offset is
    // capped at INT_MAX.
    return static_cast<int>(std::min<long long>(static_cast<long long>(topRow()) * rowHeightPx, INT_MAX));
}

bool UniformTableView::isIndexHidden(const QModelIndex& index) const { return header->isSectionHidden(index.column()); }

void UniformTableView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags)
{
    if (!model() || !selectionModel())
        return;
    const int rows = rowCount();
    const int columns = model()->columnCount(rootIndex());
    const QRect r = rect.normalized();
    // The drag rectangle is turned into rows the same way indexAt does it; any part above the
    // viewport counts as its top row.
    const long long first = static_cast<long long>(topRow()) + std::max(0, r.top()) / rowHeightPx;
    const long long last = static_cast<long long>(topRow()) + std::max(0, r.bottom()) / rowHeightPx;
    // An empty table, or a rectangle that starts below the last row, selects an empty selection
    // with the given flags, so a Clear flag still clears.
    if (rows == 0 || columns == 0 || first >= rows) {
        selectionModel()->select(QItemSelection(), flags);
        return;
    }
    const int top = static_cast<int>(first);
    const int bottom = static_cast<int>(std::min<long long>(last, rows - 1));
    int leftColumn = 0;
    int rightColumn = columns - 1;
    // Row selection spans every column and adds the Rows flag. Otherwise the columns under the two
    // edges are used, swapped into logical order because moved columns can put a higher logical
    // index on the left.
    if (selectionBehavior() != SelectRows) {
        leftColumn = std::max(0, header->logicalIndexAt(r.left()));
        rightColumn = std::max(0, header->logicalIndexAt(r.right()));
        if (leftColumn > rightColumn)
            std::swap(leftColumn, rightColumn);
    } else {
        flags |= QItemSelectionModel::Rows;
    }
    selectionModel()->select(QItemSelection(model()->index(top, leftColumn, rootIndex()),
                                            model()->index(bottom, rightColumn, rootIndex())),
                             flags);
}

// Each range is cut to the rows on screen, plus one for the partly shown row, and becomes a
// full-width band. Column extents are ignored, and ranges wholly off screen add nothing.
QRegion UniformTableView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int top = topRow();
    const int shown = fullRows() + 1;
    for (const QItemSelectionRange& range : selection) {
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), top + shown);
        if (first > last)
            continue;
        region += QRect(0, (first - top) * rowHeightPx, viewport()->width(), (last - first + 1) * rowHeightPx);
    }
    return region;
}

void UniformTableView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int rows = rowCount();
    if (!model() || rows == 0)
        return;
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const int top = topRow();
    // Only the rows crossing the damaged rectangle are visited: a repaint of y 40..99 with 20 px
    // rows and top 500 draws rows 502 to 504, and the model is asked only for those indexes.
    const int firstShown = top + std::max(0, event->rect().top()) / rowHeightPx;
    const int lastShown = std::min<long long>(rows - 1, static_cast<long long>(top) + event->rect().bottom() / rowHeightPx);
    const int width = viewport()->width();
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    const int gridSize = showGrid ? 1 : 0;
    // The style's grid colour is used unless it is invalid or fully transparent, in which case the
    // palette's Midlight is used.
    QColor gridColour = QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &base, this)));
    if (!gridColour.isValid() || gridColour.alpha() == 0)
        gridColour = palette().color(QPalette::Midlight);

    for (int row = firstShown; row <= lastShown; ++row) {
        const int y = (row - top) * rowHeightPx;
        // Columns are walked in visual order, so x rises: the loop stops at the first section
        // starting past the viewport and skips sections ending left of it.
        for (int v = 0; v < header->count(); ++v) {
            const int column = header->logicalIndex(v);
            if (header->isSectionHidden(column))
                continue;
            const int x = header->sectionViewportPosition(column);
            const int w = header->sectionSize(column);
            if (x >= width)
                break;
            if (x + w <= 0)
                continue;
            const QModelIndex index = model()->index(row, column, rootIndex());
            QStyleOptionViewItem option = base;
            // With the grid on, each cell gives up one pixel on its right and bottom for the lines
            // drawn after the cells.
            option.rect = QRect(x, y, w - gridSize, rowHeightPx - gridSize);
            if (selectionModel() && selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (focused && index == current)
                option.state |= QStyle::State_HasFocus;
            if (alternatingRowColors() && (row & 1))
                option.features |= QStyleOptionViewItem::Alternate;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
    if (showGrid) {
        painter.setPen(gridColour);
        // Horizontal lines end where the last column ends (header length minus scroll), not at the
        // viewport edge; vertical lines run only down to the last painted row, so empty space
        // below the table stays bare.
        const int right = std::min(width, header->length() - horizontalOffset());
        for (int row = firstShown; row <= lastShown; ++row) {
            const int y = (row - top + 1) * rowHeightPx - 1;
            painter.drawLine(0, y, right - 1, y);
        }
        const int bottom = (lastShown - top + 1) * rowHeightPx - 1;
        for (int v = 0; v < header->count(); ++v) {
            const int column = header->logicalIndex(v);
            if (header->isSectionHidden(column))
                continue;
            const int x = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
            if (x >= 0 && x < width)
                painter.drawLine(x, 0, x, bottom);
        }
    }
}

void UniformTableView::updateGeometries()
{
    // The flag stops a nested call while the margins, header geometry and ranges are being set.
    if (inGeometryUpdate)
        return;
    inGeometryUpdate = true;
    const int headerHeight = header->isHidden() ? 0 : header->sizeHint().height();
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect vg = viewport()->geometry();
    header->setGeometry(vg.left(), vg.top() - headerHeight, vg.width(), headerHeight);

    const int rows = rowCount();
    QScrollBar* v = verticalScrollBar();
    v->setSingleStep(1);
    v->setPageStep(fullRows());
    // The range ends at rows minus full rows, so the last page fills the viewport: 100 rows with
    // 20 full rows gives a maximum of 80.
    v->setRange(0, std::max(0, rows - fullRows()));

    QScrollBar* h = horizontalScrollBar();
    h->setSingleStep(20);
    h->setPageStep(std::max(1, viewport()->width()));
    h->setRange(0, std::max(0, header->length() - viewport()->width()));
    // The header's offset is synced to the bar's value after the new range may have clamped it.
    header->setOffset(h->value());
    inGeometryUpdate = false;
    QAbstractItemView::updateGeometries();
}

void UniformTableView::scrollContentsBy(int dx, int)
{
    // A vertical scroll moves no pixels: the whole viewport is repainted from the new topRow. Only
    // a horizontal change has to move the header.
    if (dx)
        header->setOffset(horizontalScrollBar()->value());
    updateEditorGeometries();
    viewport()->update();
}

void UniformTableView::changeEvent(QEvent* event)
{
    // A new font or style changes the font height, so the row height, the scroll ranges and every
    // painted row must be redone.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateRowHeight();
        updateGeometries();
        viewport()->update();
    }
    QAbstractItemView::changeEvent(event);
}

void UniformTableView::reset()
{
    QAbstractItemView::reset();
    // A reset can change the row count to anything, so the scroll range is rebuilt.
    updateGeometries();
}

void UniformTableView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
}

void UniformTableView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The count drops only after this call; the range follows it on the next layout.
    QMetaObject::invokeMethod(this, [this] { updateGeometries(); }, Qt::QueuedConnection);
}

} // namespace Velmora::Shell
