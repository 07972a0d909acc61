/*
 * Builds and maintains a flat, two-level check tree over a document's PGN and source filters.
 * Nodes live in one vector and refer to each other by index. rebuild replaces them all and raises
 * the build counter that every FilterNodeId carries, so find rejects ids from an older build or
 * from before clear. A check change from the user or the context menu first edits the filter sets,
 * then resynchronises the checks of the other roots: a PGN edit refreshes the group checks, and a
 * group edit refreshes the PGN checks. The root indexes groups, pgns and sources stay -1 until a
 * rebuild.
 */
#include "shell/FilterTree.h"

#include <algorithm>

#include "platform/Format.h"

namespace Velmora::Shell {

namespace {
// This address is shown checked on rebuild whether or not it is in the enabled set.
constexpr std::uint8_t kGlobalAddress = 255;
} // namespace

void FilterTree::setFilters(std::shared_ptr<TQRDocFilters> filters)
{
    // A null pointer is ignored, so setFilters cannot drop the filters; only clear() does that.
    if (filters)
        docFilters = std::move(filters);
}

void FilterTree::clear()
{
    docFilters.reset();
    tree.clear();
    // The counter is raised even though the tree is now empty, so every id handed out earlier
    // finds nothing.
    ++builds;
    groups = pgns = sources = -1;
}

int FilterTree::add(FilterNode::Kind kind, std::uint32_t data, std::string text, bool checked, int parent)
{
    FilterNode node;
    node.kind = kind;
    node.data = data;
    node.text = std::move(text);
    node.checked = checked;
    node.parent = parent;
    tree.push_back(std::move(node));
    // Indexes follow push order. A parent is always added before its children, so its index is
    // valid here.
    const int index = static_cast<int>(tree.size()) - 1;
    if (parent >= 0)
        tree[parent].children.push_back(index);
    return index;
}

// True only when the group has at least one seen PGN and every one of them is enabled. A group
// with no seen PGN counts as not enabled.
bool FilterTree::groupFullyEnabled(PgnGroup group) const
{
    const PgnFilter& f = docFilters->pgnFilter();
    bool any = false;
    for (std::uint32_t pgn : f.seen) {
        if (pgnGroupOf(pgn) != group)
            continue;
        any = true;
        if (!f.enabled.count(pgn))
            return false;
    }
    return any;
}

bool FilterTree::rebuild()
{
    if (!docFilters)
        return false;
    tree.clear();
    ++builds;
    PgnFilter& pgnFilter = docFilters->pgnFilter();
    SourceFilter& sourceFilter = docFilters->sourceFilter();

    groups = add(FilterNode::Kind::GroupsRoot, 0, "PGN Groups", false, -1);
    bool allGroups = true;
    // Groups with no seen PGN get no node. The root is checked only when every shown group is
    // fully enabled; with no groups at all it stays checked.
    for (PgnGroup group : allPgnGroups()) {
        const auto n = std::count_if(pgnFilter.seen.begin(), pgnFilter.seen.end(),
                                     [group](std::uint32_t pgn) { return pgnGroupOf(pgn) == group; });
        if (n == 0)
            continue;
        const bool checked = groupFullyEnabled(group);
        // The label is the group's name followed by its seen count in parentheses, for example
        // "(3)" for three seen PGNs.
        add(FilterNode::Kind::Group, static_cast<std::uint32_t>(group),
            format("{} ({})", pgnGroupName(group), n), checked, groups);
        allGroups = allGroups && checked;
    }
    tree[groups].checked = allGroups;

    pgns = add(FilterNode::Kind::PgnRoot, 0, "PGN Filter", false, -1);
    pgnFilter.markDirty();
    pgnFilter.refreshList();
    bool allPgns = true;
    for (std::uint32_t pgn : pgnFilter.list) {
        const bool checked = pgnFilter.enabled.count(pgn) != 0;
        // The PGN is zero-padded to six digits and followed by two spaces before the name: PGN
        // 1234 shows as "001234  ".
        add(FilterNode::Kind::Pgn, pgn, format("{:06}  {}", pgn, N2KPgnInfo(pgn).name()), checked, pgns);
        allPgns = allPgns && checked;
    }
    tree[pgns].checked = allPgns;

    sources = add(FilterNode::Kind::SourceRoot, 0, "Source Address Filter", false, -1);
    sourceFilter.markDirty();
    sourceFilter.refreshList();
    bool allSources = true;
    for (std::uint8_t address : sourceFilter.list) {
        // The global address is shown checked even when it is missing from the enabled set, so it
        // never makes the root unchecked.
        const bool checked = address == kGlobalAddress || sourceFilter.enabled.count(address) != 0;
        add(FilterNode::Kind::Source, address, format("{}", address), checked, sources);
        allSources = allSources && checked;
    }
    tree[sources].checked = allSources;
    return true;
}

int FilterTree::find(FilterNodeId id) const
{
    // Example: an id taken at build 3 is refused once rebuild or clear has raised builds to 4,
    // even if its index is still in range.
    if (id.build != builds || id.index < 0 || static_cast<size_t>(id.index) >= tree.size())
        return -1;
    return id.index;
}

// The tree has only two levels, so a node's parent, when it has one, is its root.
int FilterTree::rootOf(int index) const { return tree[index].parent >= 0 ? tree[index].parent : index; }

void FilterTree::enableAllPgns() { docFilters->pgnFilter().selectAll(); }

void FilterTree::disableAllPgns()
{
    PgnFilter& f = docFilters->pgnFilter();
    f.enabled.clear();
    f.markDirty();
}

void FilterTree::setRootChecked(int root, bool checked)
{
    // The groups root is not handled here; its callers enable or disable all PGNs themselves. For
    // any root, every child check follows the root's check.
    if (root == pgns) {
        checked ? enableAllPgns() : disableAllPgns();
    } else if (root == sources) {
        SourceFilter& f = docFilters->sourceFilter();
        // Enabling the source root makes the enabled set exactly the seen addresses, replacing any
        // other entries.
        if (checked)
            f.enabled = f.seen;
        else
            f.enabled.clear();
        f.markDirty();
    }
    tree[root].checked = checked;
    for (int child : tree[root].children)
        tree[child].checked = checked;
}

void FilterTree::setGroupChecked(int item, bool checked)
{
    const auto group = static_cast<PgnGroup>(tree[item].data);
    PgnFilter& f = docFilters->pgnFilter();
    // Only the seen PGNs of this group are touched. itemChecked has already stored the item's own
    // check.
    for (std::uint32_t pgn : f.seen) {
        if (pgnGroupOf(pgn) != group)
            continue;
        if (checked)
            f.enabled.insert(pgn);
        else
            f.enabled.erase(pgn);
    }
    f.markDirty();
}

void FilterTree::syncPgnChecks()
{
    // Guards a tree without roots, as after clear().
    if (pgns < 0)
        return;
    const PgnFilter& f = docFilters->pgnFilter();
    bool all = true;
    for (int child : tree[pgns].children) {
        tree[child].checked = f.enabled.count(tree[child].data) != 0;
        all = all && tree[child].checked;
    }
    tree[pgns].checked = all;
}

void FilterTree::syncGroupChecks()
{
    if (groups < 0)
        return;
    bool all = true;
    for (int child : tree[groups].children) {
        tree[child].checked = groupFullyEnabled(static_cast<PgnGroup>(tree[child].data));
        all = all && tree[child].checked;
    }
    tree[groups].checked = all;
}

bool FilterTree::itemChecked(FilterNodeId id, bool checked)
{
    const int index = find(id);
    if (index < 0 || !docFilters)
        return false;
    // The node's own check is stored first, so the branches below only adjust the other nodes.
    tree[index].checked = checked;
    const int parent = tree[index].parent;

    if (index == pgns || index == sources) {
        setRootChecked(index, checked);
        // Source checks affect no other root, so no resync is needed.
        if (index == sources)
            return true;
        // Checking the PGN root changes every PGN's state, so the group checks must follow it.
        syncGroupChecks();
        return true;
    }
    if (index == groups) {
        checked ? enableAllPgns() : disableAllPgns();
        syncGroupChecks();
        syncPgnChecks();
        return true;
    }
    if (parent == groups) {
        setGroupChecked(index, checked);
        syncPgnChecks();
        return true;
    }
    if (parent == sources) {
        SourceFilter& f = docFilters->sourceFilter();
        const auto address = static_cast<std::uint8_t>(tree[index].data);
        if (checked) {
            f.enabled.insert(address);
            f.markDirty();
        } else if (f.enabled.erase(address)) {
            f.markDirty();
        }
        return true;
    }
    if (parent == pgns) {
        PgnFilter& f = docFilters->pgnFilter();
        const std::uint32_t pgn = tree[index].data;
        if (checked) {
            f.enabled.insert(pgn);
            f.markDirty();
        } else if (f.enabled.erase(pgn)) {
            f.markDirty();
        }
        syncGroupChecks();
        return true;
    }
    // Reached only for a node that is neither a root nor the child of a known root.
    return false;
}

std::vector<FilterMenuItem> FilterTree::contextMenu(FilterNodeId id) const
{
    const int index = find(id);
    if (index < 0)
        return {};
    const int root = rootOf(index);
    if (root == groups)
        return {{kEnableAll, "Enable All Groups"}, {kDisableAll, "Disable All Groups"}};
    return {{kEnableAll, "Enable All"}, {kDisableAll, "Disable All"}};
}

bool FilterTree::contextCommand(FilterNodeId id, std::uint32_t command)
{
    const int index = find(id);
    if (index < 0 || !docFilters || (command != kEnableAll && command != kDisableAll))
        return false;
    const int root = rootOf(index);
    const bool enable = command == kEnableAll;
    // A groups-root command acts on all PGNs, the same as checking the groups root.
    if (root == groups) {
        enable ? enableAllPgns() : disableAllPgns();
        syncGroupChecks();
        syncPgnChecks();
        return true;
    }
    // For the other two roots, the command acts like checking or unchecking the root itself,
    // whichever node in that branch was clicked.
    setRootChecked(root, enable);
    if (root == pgns)
        syncGroupChecks();
    return true;
}

} // namespace Velmora::Shell
