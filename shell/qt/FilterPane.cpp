/*
 * Shows a FilterTree as a check-box QTreeWidget and turns check-box edits into filter changes.
 * After setFilters the tree is rebuilt from the event queue. items keeps one tree item per model
 * node, in node order, and each item stores its node index under kNodeRole. A check-box change is
 * posted together with the model's build number, so that onItemChecked can look the node up
 * against the build it came from. When the model accepts a change, the checks its rules altered
 * are copied back to the items and the main window gets WM_FILTERS_CHANGED; building mutes the
 * itemChanged signals that the pane raises itself.
 */
#include "shell/qt/FilterPane.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

#include "shell/Messages.h"
#include "shell/qt/QtBridge.h"

namespace Velmora::Shell {

namespace {
constexpr int kTreeId = 100;
// The item data role under which each tree item keeps its node's index in the model's node list.
constexpr int kNodeRole = Qt::UserRole + 1;
} // namespace

FilterPane::FilterPane(int paneId, QWidget* parent) : QWidget(parent), id(paneId), treeWidget(new QTreeWidget(this))
{
    setObjectName("Filter View");
    treeWidget->setObjectName(QString::number(kTreeId));
    treeWidget->setHeaderHidden(true);
    treeWidget->setColumnCount(1);
    treeWidget->setRootIsDecorated(true);
    treeWidget->setUniformRowHeights(true);
    treeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    treeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    treeWidget->setDragDropMode(QAbstractItemView::NoDragDrop);
    // Long PGN names scroll rather than being cut short.
    treeWidget->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    treeWidget->header()->setStretchLastSection(false);
    treeWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Focus given to the pane goes on to the tree.
    setFocusProxy(treeWidget);
    runMenu = [](QMenu& menu, const QPoint& at) -> std::uint32_t {
        QAction* chosen = menu.exec(at);
        return chosen ? chosen->data().toUInt() : 0;
    };
    connect(treeWidget, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { onItemChanged(item); });
    connect(treeWidget, &QTreeWidget::customContextMenuRequested, this, &FilterPane::showContextMenu);
    updateFont();
}

void FilterPane::setFilters(std::shared_ptr<TQRDocFilters> filters)
{
    model.setFilters(std::move(filters));
    // The rebuild is posted, so it reads whatever filters the model holds when the event loop runs
    // it.
    postMessage(this, WM_FILTERPANE_REBUILD);
}

void FilterPane::clear()
{
    // A rebuild still queued finds no filters and leaves the tree empty;
    // check-box messages still queued find no node.
    model.clear();
    building = true;
    treeWidget->clear();
    items.clear();
    building = false;
}

void FilterPane::notifyFiltersChanged()
{
    if (mainWindow)
        postMessage(mainWindow, WM_FILTERS_CHANGED);
}

QTreeWidgetItem* FilterPane::itemOf(int node) const
{
    // A negative or out-of-range node gives null, which rebuildTree relies on for roots and
    // onItemChecked for nodes it cannot find.
    return node >= 0 && static_cast<size_t>(node) < items.size() ? items[node] : nullptr;
}

bool FilterPane::event(QEvent* e)
{
    if (e->type() == PostedMessage::eventType()) {
        const auto* m = static_cast<PostedMessage*>(e);
        if (m->message == WM_FILTERPANE_REBUILD) {
            rebuildTree();
            return true;
        }
        if (m->message == WM_FILTERPANE_ITEM_CHECKED) {
            onItemChecked({m->wParam, static_cast<int>(m->lParam)});
            return true;
        }
    }
    if (e->type() == QEvent::ApplicationFontChange || e->type() == QEvent::StyleChange)
        updateFont();
    return QWidget::event(e);
}

void FilterPane::rebuildTree()
{
    // Without filters the tree is left as it is, which is empty after clear().
    if (!model.filters())
        return;
    building = true;
    // Adding items with check states raises itemChanged for each one; building mutes those signals
    // and disabled updates avoid repainting item by item.
    treeWidget->setUpdatesEnabled(false);
    treeWidget->clear();
    items.clear();
    model.rebuild();
    const auto& nodes = model.nodes();
    items.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const FilterNode& node = nodes[i];
        // A parent must come before its children in nodes, because items[node.parent] has to exist
        // already.
        auto* item = node.parent < 0 ? new QTreeWidgetItem(treeWidget) : new QTreeWidgetItem(items[node.parent]);
        item->setText(0, toQString(node.text));
        item->setData(0, kNodeRole, static_cast<int>(i));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, node.checked ? Qt::Checked : Qt::Unchecked);
        items.push_back(item);
    }
    // Only the three roots are expanded after a rebuild; deeper levels start collapsed.
    for (int root : {model.groupsRoot(), model.pgnRoot(), model.sourceRoot()})
        if (QTreeWidgetItem* item = itemOf(root))
            item->setExpanded(true);
    treeWidget->setUpdatesEnabled(true);
    building = false;
}

// The check box has changed by now; the change is handled from the queue,
// after the tree's own processing.
void FilterPane::onItemChanged(QTreeWidgetItem* item)
{
    if (building || !item)
        return;
    const int node = item->data(0, kNodeRole).toInt();
    // The build number goes with the node, so a message that outlives a rebuild is looked up
    // against the build it came from.
    postMessage(this, WM_FILTERPANE_ITEM_CHECKED, model.build(), node);
}

void FilterPane::onItemChecked(FilterNodeId nodeId)
{
    if (building)
        return;
    const int node = model.find(nodeId);
    QTreeWidgetItem* item = itemOf(node);
    if (!item)
        return;
    // The checks are taken before the change, so that syncChecks touches only items whose state
    // the rules changed.
    const std::vector<bool> before = checks();
    // The item's check state is read when the message is handled, so the user's latest state is
    // the one applied.
    if (model.itemChecked(nodeId, item->checkState(0) == Qt::Checked)) {
        syncChecks(before);
        notifyFiltersChanged();
    }
}

std::vector<bool> FilterPane::checks() const
{
    std::vector<bool> out;
    for (const FilterNode& node : model.nodes())
        out.push_back(node.checked);
    return out;
}

// Shows the checks the rules changed; items the user changed meanwhile, whose
// messages are still queued, keep what the user gave them.
void FilterPane::syncChecks(const std::vector<bool>& before)
{
    building = true;
    const auto& nodes = model.nodes();
    // The bound is the smallest of the three sizes, so no index goes past any of the vectors.
    for (size_t i = 0; i < nodes.size() && i < items.size() && i < before.size(); ++i) {
        if (nodes[i].checked != before[i])
            items[i]->setCheckState(0, nodes[i].checked ? Qt::Checked : Qt::Unchecked);
    }
    building = false;
}

void FilterPane::showContextMenu(const QPoint& pos)
{
    QTreeWidgetItem* item = treeWidget->itemAt(pos);
    if (!item)
        return;
    // The item's stored index is turned into an id within the current build.
    const FilterNodeId nodeId = model.idOf(item->data(0, kNodeRole).toInt());
    const std::vector<FilterMenuItem> entries = model.contextMenu(nodeId);
    if (entries.empty())
        return;
    QMenu menu(this);
    for (const FilterMenuItem& entry : entries)
        menu.addAction(toQString(entry.text))->setData(entry.command);
    // A dismissed menu returns 0, which is passed to contextCommand like any other command.
    const std::uint32_t chosen = runMenu(menu, treeWidget->viewport()->mapToGlobal(pos));
    const std::vector<bool> before = checks();
    if (model.contextCommand(nodeId, chosen)) {
        syncChecks(before);
        notifyFiltersChanged();
    }
}

void FilterPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // With no layout, the tree is sized by hand to fill the whole pane.
    treeWidget->setGeometry(rect());
}

void FilterPane::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    treeWidget->setFocus();
}

// The interface font with the size, weight and slant of the menu font.
void FilterPane::updateFont()
{
    QFont font = QApplication::font();
    const QFont menu = QApplication::font("QMenu");
    // pointSizeF is -1 for a font sized in pixels, so the interface font's size is kept in that
    // case.
    font.setPointSizeF(menu.pointSizeF() > 0 ? menu.pointSizeF() : font.pointSizeF());
    font.setWeight(menu.weight());
    font.setItalic(menu.italic());
    treeWidget->setFont(font);
}

} // namespace Velmora::Shell
