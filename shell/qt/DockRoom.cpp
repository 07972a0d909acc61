/*
 * Watches the main window and the panes docked in it, and queues one deferred pass for any run of
 * events. A window resize makes the pass fit each side: it shrinks the panes for the central
 * widget or gives their sizes back through paneSizesFor. A pane that changed while the window kept
 * its fitted size makes the pass remember the new sizes. Each Side records the user's own sizes
 * apart from those fit requested (applied) and those the layout produced (settled), so remember
 * can tell the layout's own response from a change the user made.
 */
#include "shell/qt/DockRoom.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>

#include <cstdlib>

#include "shell/PaneRoom.h"

namespace Velmora::Shell {

namespace {

// Two pixels of slack per pane: {200, 150} matches {201, 148}, but {200} does not match {203}.
bool nearlyEqual(const std::vector<int>& a, const std::vector<int>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 2)
            return false;
    return true;
}

} // namespace

DockRoom::DockRoom(QMainWindow* window) : QObject(window), window(window)
{
    window->installEventFilter(this);
    // Only panes docked at construction are watched.
    for (QDockWidget* dock : window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        dock->installEventFilter(this);
}

std::vector<QDockWidget*> DockRoom::panesOf(Qt::Orientation orientation) const
{
    const bool across = orientation == Qt::Horizontal;
    // Horizontal looks at the left and right areas; vertical looks at top and bottom.
    const Qt::DockWidgetArea areas[2] = {across ? Qt::LeftDockWidgetArea : Qt::TopDockWidgetArea,
                                         across ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea};
    const QList<QDockWidget*> docks = window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly);
    std::vector<QDockWidget*> panes;
    // Panes stacked or tabbed in one area share its size: the first shown stands for them.
    for (Qt::DockWidgetArea area : areas) {
        for (QDockWidget* dock : docks) {
            if (dock->isVisible() && !dock->isFloating() && window->dockWidgetArea(dock) == area) {
                panes.push_back(dock);
                break;
            }
        }
    }
    // At most two panes, the left or top one first.
    return panes;
}

std::vector<int> DockRoom::sizesOf(const Side& side) const
{
    std::vector<int> sizes;
    for (QDockWidget* pane : side.panes)
        sizes.push_back(side.orientation == Qt::Horizontal ? pane->width() : pane->height());
    return sizes;
}

int DockRoom::listSize(Qt::Orientation orientation) const
{
    const QWidget* list = window->centralWidget();
    // With no central widget, the list counts as having no room.
    if (!list)
        return 0;
    return orientation == Qt::Horizontal ? list->width() : list->height();
}

bool DockRoom::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == window) {
        // Showing only remembers, though the very first pass still goes through fit (see below).
        if (type == QEvent::Show)
            queue(false);
        else if (type == QEvent::Resize && window->isVisible())
            queue(true);
    } else if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) {
        // A pane alone changed: the window kept the size last fitted.
        if (window->isVisible() && window->size() == fittedSize)
            queue(false);
    }
    // Events are never consumed.
    return false;
}

// Both wait until the layout has followed what changed.
void DockRoom::queue(bool windowResized)
{
    // A resize in the same turn keeps the pass a fit, even if a pane event is queued after it.
    fitWanted = fitWanted || windowResized;
    if (queued)
        return;
    queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            queued = false;
            // On the first pass fittedSize is invalid, so fit runs; with no own sizes yet, fit
            // remembers.
            const bool resized = fitWanted || !fittedSize.isValid();
            fitWanted = false;
            for (Side* side : {&across, &upDown})
                resized ? fit(*side) : remember(*side);
            fittedSize = window->size();
        },
        Qt::QueuedConnection);
}

void DockRoom::remember(Side& side)
{
    const std::vector<QDockWidget*> panes = panesOf(side.orientation);
    const bool samePanes = panes == side.panes;
    side.panes = panes;
    const std::vector<int> sizes = sizesOf(side);
    // The panes taking the sizes fitted last.
    if (side.shrunk && samePanes && (nearlyEqual(sizes, side.applied) || nearlyEqual(sizes, side.settled)))
        return;
    side.own = sizes;
    side.ownList = listSize(side.orientation);
    side.shrunk = false;
}

void DockRoom::fit(Side& side)
{
    // A changed set of panes, or nothing remembered yet, starts over from the current sizes.
    if (side.panes != panesOf(side.orientation) || side.own.empty()) {
        remember(side);
        return;
    }
    // The whole room along this direction: with a 300 list and panes of 200 and 150, available is
    // 650.
    int available = listSize(side.orientation);
    for (int size : sizesOf(side))
        available += size;
    const std::vector<int> sizes = paneSizesFor(available, side.own, side.ownList);
    // Sizes equal to own, while the side is shrunk, still need applying, because they restore the
    // panes.
    const bool shrink = sizes != side.own;
    if (!shrink && !side.shrunk)
        return;
    const QList<QDockWidget*> panes(side.panes.begin(), side.panes.end());
    window->resizeDocks(panes, QList<int>(sizes.begin(), sizes.end()), side.orientation);
    // settled starts as the request, and the queued call below replaces it once the layout has
    // run.
    side.applied = sizes;
    side.settled = sizes;
    side.shrunk = shrink;
    // The layout takes the sizes when it next runs; what it made of them (a
    // pane keeps its least size) is read afterwards, before the panes' own
    // resizing is looked at.
    QMetaObject::invokeMethod(
        this,
        [this, &side] {
            if (side.panes == panesOf(side.orientation))
                side.settled = sizesOf(side);
        },
        Qt::QueuedConnection);
}

} // namespace Velmora::Shell
