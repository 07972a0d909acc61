/*
 * Tests FilterTree, which builds roots for PGN groups, single PGNs and source addresses over a
 * document's filter set. It turns check clicks and context commands into changes to those filters.
 * The fixture loads the mixed log, hands its filters to the tree and rebuilds. Tests click through
 * node indexes turned into ids with idOf, then read back node texts, check marks and the filter
 * sets, calling applyFilterChanges where row counts matter. An id belongs to one build, so a
 * rebuild makes earlier ids stale.
 */
#include <gtest/gtest.h>

#include <memory>

#include "document/TQRDoc.h"
#include "shell/FilterTree.h"
#include "shell/tests/MixedLog.h"

using namespace Velmora;
using namespace Velmora::Shell;

namespace {

// One node as shown, its text and check mark, compared field by field.
struct Shown {
    std::string text;
    bool checked;
    bool operator==(const Shown&) const = default;
};

// Lets gtest print a node as its quoted text followed by [x] or [ ].
void PrintTo(const Shown& s, std::ostream* os) { *os << '"' << s.text << "\" " << (s.checked ? "[x]" : "[ ]"); }

class FilterTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree gets the document's filters only after the load, and the rebuild must succeed
        // before any test runs.
        file.write(ShellTest::mixedNmea2000Log());
        doc.load(file.path().c_str(), [](uint64_t, uint64_t) { return true; });
        tree.setFilters(doc.filters());
        ASSERT_TRUE(tree.rebuild());
    }

    // Texts and check marks of a root's direct children, in the tree's order.
    std::vector<Shown> children(int root) const
    {
        std::vector<Shown> out;
        for (int c : tree.nodes()[root].children)
            out.push_back({tree.nodes()[c].text, tree.nodes()[c].checked});
        return out;
    }
    bool checked(int index) const { return tree.nodes()[index].checked; }
    // The child of the root whose text starts with the prefix.
    int item(int root, const std::string& prefix) const
    {
        // rfind(prefix, 0) == 0 is a starts-with test; a missing item fails the test and returns
        // -1.
        for (int c : tree.nodes()[root].children)
            if (tree.nodes()[c].text.rfind(prefix, 0) == 0)
                return c;
        ADD_FAILURE() << "no item " << prefix;
        return -1;
    }
    // Clicks through the node's id, as the window would, and returns whether the tree accepted the
    // click.
    bool check(int index, bool on) { return tree.itemChecked(tree.idOf(index), on); }
    // This is the document's live enabled set, so tests see each change at once.
    std::set<uint32_t>& enabledPgns() { return doc.filters()->pgnFilter().enabled; }

    Velmora::Test::TempFile file;
    TQRDoc doc;
    FilterTree tree;
};

} // namespace

TEST_F(FilterTreeTest, TextsCountsAndChecksOfAFreshLog)
{
    ASSERT_EQ(tree.nodes()[tree.groupsRoot()].text, "PGN Groups");
    // Each group's count is its number of PGNs, and 4 + 1 + 1 + 1 + 2 = 9, the same nine PGNs
    // listed below.
    EXPECT_EQ(children(tree.groupsRoot()), (std::vector<Shown> {{"Navigation (4)", true},
                                                               {"Engine (1)", true},
                                                               {"Electrical (1)", true},
                                                               {"Environmental (1)", true},
                                                               {"System / Network (2)", true}}));
    ASSERT_EQ(tree.nodes()[tree.pgnRoot()].text, "PGN Filter");
    // A PGN item shows the number padded to six digits, two spaces and then the name, in numeric
    // order.
    EXPECT_EQ(children(tree.pgnRoot()), (std::vector<Shown> {{"059904  ISO Request", true},
                                                            {"060928  ISO Address Claim", true},
                                                            {"127250  Vessel Heading", true},
                                                            {"127251  Rate of Turn", true},
                                                            {"127488  Engine Parameters (Rapid Update)", true},
                                                            {"127505  Fluid Level", true},
                                                            {"129025  Position (Rapid Update)", true},
                                                            {"129026  COG & SOG (Rapid Update)", true},
                                                            {"130306  Wind Data", true}}));
    ASSERT_EQ(tree.nodes()[tree.sourceRoot()].text, "Source Address Filter");
    // Source items are the seen addresses, in numeric order.
    EXPECT_EQ(children(tree.sourceRoot()), (std::vector<Shown> {{"1", true},
                                                               {"2", true},
                                                               {"3", true},
                                                               {"4", true},
                                                               {"5", true},
                                                               {"35", true},
                                                               {"36", true}}));
    EXPECT_TRUE(checked(tree.groupsRoot()));
    EXPECT_TRUE(checked(tree.pgnRoot()));
    EXPECT_TRUE(checked(tree.sourceRoot()));
}

TEST_F(FilterTreeTest, UntickingAPgnHidesItsRowsAndUnchecksItsGroup)
{
    const uint32_t before = doc.rowCount();
    const int heading = item(tree.pgnRoot(), "127250");
    // Unticking one PGN removes it from the enabled set and at once unchecks its group and the
    // groups root, while other groups stay checked.
    EXPECT_TRUE(check(heading, false));
    EXPECT_FALSE(enabledPgns().count(127250));
    EXPECT_FALSE(checked(item(tree.groupsRoot(), "Navigation")));
    EXPECT_FALSE(checked(tree.groupsRoot()));
    EXPECT_TRUE(checked(item(tree.groupsRoot(), "Engine")));
    // The PGN root keeps its check until the next rebuild.
    EXPECT_TRUE(checked(tree.pgnRoot()));

    doc.applyFilterChanges();
    // The log's four 127250 rows disappear once the filter is applied.
    EXPECT_EQ(doc.rowCount(), before - 4);

    EXPECT_TRUE(check(heading, true));
    EXPECT_TRUE(checked(item(tree.groupsRoot(), "Navigation")));
    EXPECT_TRUE(checked(tree.groupsRoot()));
    doc.applyFilterChanges();
    EXPECT_EQ(doc.rowCount(), before);

    // The next rebuild shows the root as its children are.
    check(heading, false);
    // After the rebuild, the PGN root reflects its unticked child.
    tree.rebuild();
    EXPECT_FALSE(checked(tree.pgnRoot()));
}

TEST_F(FilterTreeTest, UncheckingAGroupDisablesItsPgnsOnly)
{
    // Navigation holds 127250, 127251, 129025 and 129026, so the other five PGNs stay enabled;
    // here, unlike a single PGN click, the PGN root is unchecked at once.
    EXPECT_TRUE(check(item(tree.groupsRoot(), "Navigation"), false));
    EXPECT_EQ(enabledPgns(), (std::set<uint32_t> {59904, 60928, 127488, 127505, 130306}));
    EXPECT_FALSE(checked(item(tree.pgnRoot(), "127250")));
    EXPECT_FALSE(checked(item(tree.pgnRoot(), "129026")));
    EXPECT_TRUE(checked(item(tree.pgnRoot(), "130306")));
    EXPECT_FALSE(checked(tree.pgnRoot()));

    EXPECT_TRUE(check(item(tree.groupsRoot(), "Navigation"), true));
    EXPECT_TRUE(checked(tree.pgnRoot()));
    // Checking the group again brings all nine PGNs back.
    EXPECT_EQ(enabledPgns().size(), 9u);
}

TEST_F(FilterTreeTest, GroupsRootAndPgnRootSwitchEveryPgn)
{
    // Unchecking the groups root empties the PGN set and unchecks every PGN item and the PGN root;
    // checking the PGN root enables all nine PGNs and checks every group.
    EXPECT_TRUE(check(tree.groupsRoot(), false));
    EXPECT_TRUE(enabledPgns().empty());
    for (const Shown& s : children(tree.pgnRoot()))
        EXPECT_FALSE(s.checked) << s.text;
    EXPECT_FALSE(checked(tree.pgnRoot()));

    EXPECT_TRUE(check(tree.pgnRoot(), true));
    EXPECT_EQ(enabledPgns().size(), 9u);
    for (const Shown& s : children(tree.groupsRoot()))
        EXPECT_TRUE(s.checked) << s.text;
    EXPECT_TRUE(checked(tree.groupsRoot()));
}

TEST_F(FilterTreeTest, SourceItemsEditTheSourceFilterAndLeaveTheirRoot)
{
    SourceFilter& sources = doc.filters()->sourceFilter();
    const uint32_t before = doc.rowCount();
    // dirty is cleared first, so the check below shows that the click set it.
    sources.dirty = false;
    EXPECT_TRUE(check(item(tree.sourceRoot(), "35"), false));
    EXPECT_TRUE(sources.dirty);
    EXPECT_FALSE(sources.enabled.count(35));
    // The source root keeps its check after one address is turned off, and the rows from address
    // 35, two here, go once the change is applied.
    EXPECT_TRUE(checked(tree.sourceRoot()));
    doc.applyFilterChanges();
    EXPECT_EQ(doc.rowCount(), before - 2);

    // "Enable All" on the source root enables every seen address again.
    const FilterNodeId id = tree.idOf(item(tree.sourceRoot(), "2"));
    // A source item's menu starts with Enable All, which acts on the whole source filter.
    EXPECT_EQ(tree.contextMenu(id).front().text, "Enable All");
    EXPECT_TRUE(tree.contextCommand(id, FilterTree::kEnableAll));
    EXPECT_EQ(sources.enabled, sources.seen);
    for (const Shown& s : children(tree.sourceRoot()))
        EXPECT_TRUE(s.checked) << s.text;

    // Disable All from the root empties the enabled set and, unlike turning off a single item,
    // unchecks the root.
    EXPECT_TRUE(tree.contextCommand(tree.idOf(tree.sourceRoot()), FilterTree::kDisableAll));
    EXPECT_TRUE(sources.enabled.empty());
    EXPECT_FALSE(checked(tree.sourceRoot()));
}

TEST_F(FilterTreeTest, DisableAllGroupsLeavesTheSources)
{
    const FilterNodeId id = tree.idOf(item(tree.groupsRoot(), "Engine"));
    const auto menu = tree.contextMenu(id);
    // A group item's menu has two entries, and a command id it does not know, such as 0, is
    // refused.
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].text, "Enable All Groups");
    EXPECT_EQ(menu[1].text, "Disable All Groups");
    EXPECT_FALSE(tree.contextCommand(id, 0));

    // Disable All from a group clears every PGN and unchecks all groups and PGNs, while the
    // sources keep their checks.
    EXPECT_TRUE(tree.contextCommand(id, FilterTree::kDisableAll));
    EXPECT_TRUE(enabledPgns().empty());
    for (const Shown& s : children(tree.groupsRoot()))
        EXPECT_FALSE(s.checked) << s.text;
    for (const Shown& s : children(tree.pgnRoot()))
        EXPECT_FALSE(s.checked) << s.text;
    for (const Shown& s : children(tree.sourceRoot()))
        EXPECT_TRUE(s.checked) << s.text;

    // "Disable All" on the PGN root syncs the groups too.
    EXPECT_TRUE(tree.contextCommand(tree.idOf(tree.pgnRoot()), FilterTree::kEnableAll));
    // Enabling all from the PGN root checks the groups root again.
    EXPECT_TRUE(checked(tree.groupsRoot()));
}

TEST_F(FilterTreeTest, AnItemOfAnEarlierBuildIsIgnored)
{
    // The id is taken before the rebuild, so afterwards it is stale: the click is refused, the
    // menu is empty and 127250 stays enabled.
    const FilterNodeId stale = tree.idOf(item(tree.pgnRoot(), "127250"));
    tree.rebuild();
    EXPECT_FALSE(tree.itemChecked(stale, false));
    EXPECT_TRUE(tree.contextMenu(stale).empty());
    EXPECT_TRUE(enabledPgns().count(127250));
}

TEST(FilterTree, WithoutFiltersNothingIsBuilt)
{
    FilterTree tree;
    // With no filter set, rebuild reports false and builds no nodes.
    EXPECT_FALSE(tree.rebuild());
    EXPECT_TRUE(tree.nodes().empty());
    // Setting a null filter set leaves filters() empty.
    tree.setFilters(nullptr);
    EXPECT_FALSE(tree.filters());
}

TEST(FilterTree, TheGlobalAddressIsAlwaysShownChecked)
{
    auto filters = std::make_shared<TQRDocFilters>();
    filters->sourceFilter().noteSeen(7);
    filters->sourceFilter().noteSeen(255);
    // Both addresses are seen, but neither is enabled.
    filters->sourceFilter().enabled.clear();
    FilterTree tree;
    tree.setFilters(filters);
    tree.rebuild();
    const auto& nodes = tree.nodes();
    const auto& items = nodes[tree.sourceRoot()].children;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(nodes[items[0]].text, "7");
    EXPECT_FALSE(nodes[items[0]].checked);
    EXPECT_EQ(nodes[items[1]].text, "255");
    // Address 255 shows checked even though it is not enabled, while 7 and the source root show
    // unchecked.
    EXPECT_TRUE(nodes[items[1]].checked);
    EXPECT_FALSE(nodes[tree.sourceRoot()].checked);
    // No PGN seen: no group item, and empty roots count as all checked.
    EXPECT_TRUE(nodes[tree.groupsRoot()].children.empty());
    EXPECT_TRUE(nodes[tree.groupsRoot()].checked);
}
