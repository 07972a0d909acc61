#pragma once
// The "Filter View" pane: a check-box tree of the PGN groups, PGNs and source
// addresses of the document in use. A changed check box edits the
// document's filters at once and tells the main window, which re-filters.
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "shell/FilterTree.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace Velmora::Shell {

class FilterPane : public QWidget {
    Q_OBJECT
public:
    explicit FilterPane(int paneId, QWidget* parent = nullptr);

    // Shows these filters from the next turn of the event loop; an empty
    // reference leaves the tree as it is.
    void setFilters(std::shared_ptr<TQRDocFilters> filters);
    // Empties the tree and lets the filters go, at once: no document is open.
    void clear();
    // Where the filters-changed message goes (the main window).
    void setFiltersChangedTarget(QObject* target) { mainWindow = target; }
    void notifyFiltersChanged();

    QTreeWidget* tree() const { return treeWidget; }
    const FilterTree& filterTree() const { return model; }
    int paneId() const { return id; }
    // The tree item of a node of the current build.
    QTreeWidgetItem* itemOf(int node) const;

    using MenuRunner = std::function<std::uint32_t(QMenu& menu, const QPoint& globalPos)>;
    void setMenuRunner(MenuRunner runner) { runMenu = std::move(runner); }
    // The context menu of the item at a position of the tree's viewport.
    void showContextMenu(const QPoint& pos);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void rebuildTree();
    void onItemChanged(QTreeWidgetItem* item);
    void onItemChecked(FilterNodeId id);
    std::vector<bool> checks() const;
    void syncChecks(const std::vector<bool>& before);
    void updateFont();

    int id;
    QTreeWidget* treeWidget;
    FilterTree model;
    std::vector<QTreeWidgetItem*> items;
    QObject* mainWindow = nullptr;
    bool building = false;
    MenuRunner runMenu;
};

} // namespace Velmora::Shell
