/*
 * Exercises the filter pane against a document loaded from a mixed NMEA 2000 log. The fixture
 * hands the document's filters to the pane, and each test ticks tree items, presses keys or picks
 * menu entries. It then checks the ticks, the document's filter sets and the WM_FILTERS_CHANGED
 * messages that the receiver counts. Check changes are handled from the event queue, so every test
 * runs processEvents before it looks. The change message arrives one queue pass after the check is
 * handled.
 */
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "document/TQRDoc.h"
#include "shell/Messages.h"
#include "shell/qt/FilterPane.h"
#include "shell/qt/tests/QtTestSupport.h"
#include "shell/tests/MixedLog.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;

namespace {

class FilterPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file.write(ShellTest::mixedNmea2000Log());
        // The progress callback returns true on every call, so loading is never stopped.
        doc.load(file.path().c_str(), [](uint64_t, uint64_t) { return true; });
        pane.resize(300, 500);
        // Filter-change messages are posted to mainWindow, and the tests read its counts.
        pane.setFiltersChangedTarget(&mainWindow);
        pane.show();
        pane.setFilters(doc.filters());
        // Lets the pane's queued work from setFilters run before any test starts.
        QCoreApplication::processEvents();
    }

    QTreeWidgetItem* root(int i) { return pane.tree()->topLevelItem(i); }
    // Matches by prefix because items carry more than their key, as "Navigation (4)" or "059904
    // ISO Request". On no match the test is marked failed and null is returned.
    QTreeWidgetItem* child(int r, const QString& prefix)
    {
        QTreeWidgetItem* top = root(r);
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->text(0).startsWith(prefix))
                return top->child(i);
        ADD_FAILURE() << "no item " << prefix.toStdString();
        return nullptr;
    }
    static bool checked(QTreeWidgetItem* item) { return item->checkState(0) == Qt::Checked; }
    // The user ticks or unticks the item; the pane handles it from the queue.
    void toggle(QTreeWidgetItem* item)
    {
        item->setCheckState(0, checked(item) ? Qt::Unchecked : Qt::Checked);
        QCoreApplication::processEvents();
    }

    Velmora::Test::TempFile file;
    TQRDoc doc;
    Receiver mainWindow;
    // The pane is built with id 127, which paneId must return.
    FilterPane pane {127};
};

} // namespace

TEST_F(FilterPaneTest, ShowsTheThreeRootsWithTheLogsGroupsPgnsAndSources)
{
    ASSERT_EQ(pane.tree()->topLevelItemCount(), 3);
    EXPECT_EQ(root(0)->text(0), "PGN Groups");
    EXPECT_EQ(root(1)->text(0), "PGN Filter");
    EXPECT_EQ(root(2)->text(0), "Source Address Filter");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(root(i)->isExpanded());
        EXPECT_TRUE(checked(root(i)));
        EXPECT_TRUE(root(i)->flags() & Qt::ItemIsUserCheckable);
        EXPECT_FALSE(root(i)->flags() & Qt::ItemIsAutoTristate);
    }
    EXPECT_EQ(root(0)->child(0)->text(0), "Navigation (4)");
    EXPECT_EQ(root(0)->child(4)->text(0), "System / Network (2)");
    EXPECT_EQ(root(1)->child(0)->text(0), "059904  ISO Request");
    EXPECT_EQ(root(1)->childCount(), 9);
    EXPECT_EQ(root(2)->child(5)->text(0), "35");
    EXPECT_EQ(pane.paneId(), 127);
}

TEST_F(FilterPaneTest, UntickingAPgnChangesTheDocumentsRows)
{
    const uint32_t before = doc.rowCount();
    QTreeWidgetItem* heading = child(1, "127250");
    toggle(heading);
    // The check was handled in toggle's one queue pass, but the change message needs another pass.
    EXPECT_EQ(mainWindow.count(WM_FILTERS_CHANGED), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(mainWindow.count(WM_FILTERS_CHANGED), 1);
    // PGN 127250 belongs to the Navigation group, so the group and the group root lose their
    // ticks. The PGN Filter root keeps its tick with one child unticked, because roots are not
    // tristate.
    EXPECT_FALSE(checked(child(0, "Navigation")));
    EXPECT_FALSE(checked(root(0)));
    EXPECT_TRUE(checked(root(1)));
    // What the main frame does on the message.
    doc.applyFilterChanges();
    // The log holds four rows of PGN 127250, so four rows go once the filter change is applied.
    EXPECT_EQ(doc.rowCount(), before - 4);

    toggle(heading);
    EXPECT_TRUE(checked(child(0, "Navigation")));
    EXPECT_TRUE(checked(root(0)));
}

TEST_F(FilterPaneTest, TheSpaceBarTogglesTheSelectedItem)
{
    QTreeWidgetItem* wind = child(1, "130306");
    pane.tree()->setFocus();
    pane.tree()->setCurrentItem(wind);
    QTest::keyClick(pane.tree(), Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_FALSE(checked(wind));
    // The pane writes straight into the document's filter set, so the PGN is gone from it before
    // any message is handled.
    EXPECT_FALSE(doc.filters()->pgnFilter().enabled.count(130306));
    EXPECT_FALSE(checked(child(0, "Environmental")));
}

TEST_F(FilterPaneTest, AGroupSwitchesItsPgns)
{
    toggle(child(0, "Navigation"));
    for (const char* pgn : {"127250", "127251", "129025", "129026"})
        EXPECT_FALSE(checked(child(1, pgn))) << pgn;
    EXPECT_TRUE(checked(child(1, "130306")));
    // Unticking a group unticks its four PGNs only, yet the PGN Filter root loses its tick.
    EXPECT_FALSE(checked(root(1)));
}

TEST_F(FilterPaneTest, ACheckHandledAfterARebuildIsIgnored)
{
    QTreeWidgetItem* heading = child(1, "127250");
    // Rebuilds the tree while heading, taken from the old tree, is still held. Its later check
    // change must not reach the filters or post a message.
    pane.setFilters(doc.filters());
    heading->setCheckState(0, Qt::Unchecked);
    QCoreApplication::processEvents();
    EXPECT_TRUE(doc.filters()->pgnFilter().enabled.count(127250));
    EXPECT_TRUE(checked(child(1, "127250")));
    EXPECT_EQ(mainWindow.count(WM_FILTERS_CHANGED), 0);
}

TEST_F(FilterPaneTest, ContextMenusOfTheRoots)
{
    QStringList offered;
    std::uint32_t choice = 2;
    // Stands in for running the menu: it records the offered texts and returns choice, which the
    // pane acts on as the picked entry. With 2 on a group, the pane acts as for Disable All
    // Groups.
    pane.setMenuRunner([&](QMenu& menu, const QPoint&) {
        offered.clear();
        for (QAction* a : menu.actions())
            offered << a->text();
        return choice;
    });
    QTreeWidget* tree = pane.tree();
    pane.showContextMenu(tree->visualItemRect(child(0, "Engine")).center());
    EXPECT_EQ(offered, (QStringList {"Enable All Groups", "Disable All Groups"}));
    // Disabling every group leaves no PGN enabled and unticks each PGN item, while the source
    // items keep their ticks.
    EXPECT_TRUE(doc.filters()->pgnFilter().enabled.empty());
    for (int i = 0; i < root(1)->childCount(); ++i)
        EXPECT_FALSE(checked(root(1)->child(i)));
    EXPECT_TRUE(checked(child(2, "35")));
    // The change message is posted rather than sent, so it is counted only after this queue pass.
    QCoreApplication::processEvents();
    EXPECT_EQ(mainWindow.count(WM_FILTERS_CHANGED), 1);

    choice = 1;
    pane.showContextMenu(tree->visualItemRect(root(1)).center());
    EXPECT_EQ(offered, (QStringList {"Enable All", "Disable All"}));
    // Enable All on the PGN Filter root enables all nine PGNs of the log and ticks the groups root
    // again.
    EXPECT_EQ(doc.filters()->pgnFilter().enabled.size(), 9u);
    EXPECT_TRUE(checked(root(0)));

    // Away from any item there is no menu.
    offered.clear();
    // This point lies just above the bottom of the viewport, below the last item, so the runner is
    // never called.
    pane.showContextMenu(QPoint(5, tree->viewport()->height() - 2));
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(FilterPaneTest, TwoChecksBeforeTheQueueRunsBothCount)
{
    child(1, "127250")->setCheckState(0, Qt::Unchecked);
    child(2, "36")->setCheckState(0, Qt::Unchecked);
    // Both pending check changes are handled in this one pass, and neither displaces the other.
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc.filters()->pgnFilter().enabled.count(127250));
    EXPECT_FALSE(doc.filters()->sourceFilter().enabled.count(36));
    EXPECT_FALSE(checked(child(2, "36")));
    QCoreApplication::processEvents();
    // Each handled check posts its own message, so two are counted.
    EXPECT_EQ(mainWindow.count(WM_FILTERS_CHANGED), 2);
}
