/*
 * Shows one element's grid as a title text area above a GridTableListCtrl. New grids come in
 * through handover, whose callback posts WM_GRIDPANE_REFRESH. The refresh on the event loop
 * applies the chosen display level, lays the views out again when the table count or the title
 * line count changed, fills the title from the "title" table and gives the "fields" table to the
 * list. The font face and the size, in tenths of a point, are applied to both views.
 */
#include "shell/qt/GridPane.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "grid/Grid.h"
#include "grid/NullGrid.h"
#include "shell/Messages.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/QtBridge.h"

namespace Velmora::Shell {

namespace {
// At most this many title lines are drawn; each one indexes kTitleLineSizes.
constexpr size_t kTitleLines = 8;
} // namespace

GridPane::GridPane(std::string name, int controlId, std::map<int, int> columnWidths, QWidget* parent)
    : QWidget(parent), handover([this] { postMessage(this, WM_GRIDPANE_REFRESH); }, std::make_shared<NullGrid>()),
      id(controlId),
      title(new QTextEdit(this)), list(new GridTableListCtrl(name, std::move(columnWidths), this))
{
    setObjectName(toQString(name));
    title->setReadOnly(true);
    title->setFrameShape(QFrame::NoFrame);
    title->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->setFocusPolicy(Qt::ClickFocus);
    title->setObjectName("title");
    updateFonts();
    layoutViews();
}

GridPane::~GridPane() = default;

void GridPane::postRefresh() { postMessage(this, WM_GRIDPANE_REFRESH); }

void GridPane::gridChanged(GridPtr grid) { handover.put(std::move(grid)); }

void GridPane::tableChanged(GridTablePtr table) { list->tableChanged(std::move(table)); }

void GridPane::clearSelection()
{
    // The selection is cleared from the queue, after the list's events that are already pending.
    QMetaObject::invokeMethod(list, [l = list] { l->selectionModel()->clearSelection(); }, Qt::QueuedConnection);
}

void GridPane::rowsChanged() { postMessage(list, WM_GRIDLIST_RESET); }

void GridPane::contentChanged() { list->contentChanged(); }

void GridPane::selectRow(std::int32_t row)
{
    // The row travels as unsigned 32 bits, so -1 is sent as 4294967295.
    postMessage(list, WM_GRIDLIST_SELECT_ROW, static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)));
}

bool GridPane::event(QEvent* e)
{
    if (e->type() == PostedMessage::eventType() && static_cast<PostedMessage*>(e)->message == WM_GRIDPANE_REFRESH) {
        // handover is told that its posted refresh has arrived before current() is read.
        handover.refreshArrived();
        refresh();
        return true;
    }
    // A screen change can change the DPI that titleHeight uses, so the fonts and layout are done
    // again.
    if (e->type() == QEvent::ScreenChangeInternal) {
        updateFonts();
        layoutViews();
        update();
    }
    return QWidget::event(e);
}

void GridPane::setDisplayLevel(std::uint8_t newLevel)
{
    level = newLevel;
    applyDisplayLevel();
    auto* grid = dynamic_cast<Grid*>(handover.current().get());
    // A refresh is posted only when the grid has display levels to choose from.
    if (grid && grid->displayLevelCount() != 0)
        postRefresh();
}

void GridPane::applyDisplayLevel()
{
    const GridPtr shown = handover.current();
    auto* grid = dynamic_cast<Grid*>(shown.get());
    if (!grid)
        return;
    const auto wanted = wantedDisplayLevel(level, grid->displayLevelCount());
    // When wantedDisplayLevel gives nothing, or the same level, the grid is left alone.
    if (wanted && *wanted != grid->displayLevel())
        grid->setDisplayLevel(*wanted);
}

void GridPane::setFont(int tenthsOfPoint, const std::string& face)
{
    fontSize = tenthsOfPoint;
    fontFace = face;
    updateFonts();
    layoutViews();
    update();
}

void GridPane::refresh()
{
    applyDisplayLevel();
    const GridPtr shown = handover.current();
    const std::uint64_t tables = shown->tableCount();
    // Layout depends on the table count, because a grid with exactly one table gets no title area.
    if (tables != tableCount) {
        tableCount = tables;
        layoutViews();
    }
    showTitle();
    showFields();
}

void GridPane::showTitle()
{
    const GridTablePtr table = handover.current()->tableByName("title");
    // A grid without a "title" table hands back a table with another name, and the title is then
    // emptied.
    if (table->name() != "title") {
        // Nothing of an element shown before stays.
        title->clear();
        return;
    }
    const std::uint64_t rows = table->rowCount();
    title->setUpdatesEnabled(false);
    title->clear();
    // The title's height follows its line count, so a changed count lays the views out again.
    if (rows != titleRowCount) {
        titleRowCount = rows;
        layoutViews();
    }
    QTextCursor cursor(title->document());
    for (std::uint64_t i = 0; i < rows && i < kTitleLines; ++i) {
        QTextCharFormat format;
        format.setFontFamilies({paneFont.family()});
        format.setFontPointSize(kTitleLineSizes[i]);
        // Lines past the colour table are drawn with colour 0.
        format.setForeground(toQColor(i < kTitleLineColours.size() ? kTitleLineColours[i] : 0));
        // The first line uses the document's existing empty block; each later line starts a new
        // block.
        if (i == 0)
            cursor.setCharFormat(format);
        else
            cursor.insertBlock(QTextBlockFormat(), format);
        cursor.insertText(toQString(table->cellText(i, "")), format);
    }
    title->setUpdatesEnabled(true);
    title->update();
}

void GridPane::showFields()
{
    list->tableChanged(handover.current()->tableByName("fields"));
    list->clearDirty();
    list->refresh();
}

void GridPane::layoutViews()
{
    // The title height is clamped to the pane, so the list's height never goes negative.
    int h = tableCount == 1 ? 0 : titleHeight(logicalDpiY(), titleRowCount);
    h = std::min(h, height());
    title->setGeometry(0, 0, width(), h);
    title->setVisible(h > 0);
    list->setGeometry(0, h, width(), height() - h);
    list->viewport()->update();
}

void GridPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void GridPane::updateFonts()
{
    const QString face = toQString(fontFace);
    paneFont = QFontDatabase::hasFamily(face) ? QFont(face) : QWidget::font();
    // The size is kept in tenths of a point, so 90 becomes 9.0 points.
    paneFont.setPointSizeF(fontSize / 10.0);
    list->setFont(paneFont);
    title->setFont(paneFont);
}

} // namespace Velmora::Shell
