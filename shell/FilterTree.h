#pragma once
// The Filter View's tree and its check rules, apart from the window: three
// roots ("PGN Groups", "PGN Filter", "Source Address Filter") whose items
// edit a document's PGN and source filters. The pane mirrors the nodes into
// its tree widget and tells the main window when the filters changed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/TQRDocFilters.h"
#include "protocol/n2k/N2KDictionary.h"

namespace Velmora::Shell {

struct FilterNode {
    enum class Kind { GroupsRoot, PgnRoot, SourceRoot, Group, Pgn, Source };

    Kind kind;
    // A group item's PgnGroup, a PGN item's PGN, a source item's address.
    std::uint32_t data = 0;
    std::string text;
    bool checked = false;
    int parent = -1;            // index of the parent node, -1 for a root
    std::vector<int> children;  // indexes, in order
};

// A node of one build of the tree; a build replaces every node, so an id of
// an earlier build finds nothing.
struct FilterNodeId {
    std::uint64_t build = 0;
    int index = -1;
};

struct FilterMenuItem {
    std::uint32_t command;
    std::string text;
};

class FilterTree {
public:
    // Context-menu commands.
    static constexpr std::uint32_t kEnableAll = 1;
    static constexpr std::uint32_t kDisableAll = 2;

    // Keeps the filters; an empty reference keeps the ones held.
    void setFilters(std::shared_ptr<TQRDocFilters> filters);
    const std::shared_ptr<TQRDocFilters>& filters() const { return docFilters; }
    // Lets the filters go and removes every node: no document is open. Ids
    // of the builds before find nothing.
    void clear();

    // Replaces every node from the filters; false (nothing changed) without filters.
    bool rebuild();

    const std::vector<FilterNode>& nodes() const { return tree; }
    std::uint64_t build() const { return builds; }
    FilterNodeId idOf(int index) const { return {builds, index}; }
    // The node's index in the current build, -1 when it is gone.
    int find(FilterNodeId id) const;
    int groupsRoot() const { return groups; }
    int pgnRoot() const { return pgns; }
    int sourceRoot() const { return sources; }

    // The user set a check box. Edits the filters and the other nodes' checks;
    // true when the main window is to be told that the filters changed.
    bool itemChecked(FilterNodeId id, bool checked);

    // The menu of the node's root; empty when it has none.
    std::vector<FilterMenuItem> contextMenu(FilterNodeId id) const;
    // A chosen menu command (0 for a dismissed menu); true as itemChecked.
    bool contextCommand(FilterNodeId id, std::uint32_t command);

private:
    int add(FilterNode::Kind kind, std::uint32_t data, std::string text, bool checked, int parent);
    void setRootChecked(int root, bool checked);
    void setGroupChecked(int item, bool checked);
    void enableAllPgns();
    void disableAllPgns();
    void syncPgnChecks();
    void syncGroupChecks();
    bool groupFullyEnabled(PgnGroup group) const;
    int rootOf(int index) const;

    std::shared_ptr<TQRDocFilters> docFilters;
    std::vector<FilterNode> tree;
    std::uint64_t builds = 0;
    int groups = -1;
    int pgns = -1;
    int sources = -1;
};

} // namespace Velmora::Shell
