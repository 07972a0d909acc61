// A manual run on a large log, skipped unless VELMORA_LARGE_LOG names one
// (write it with: velmora_sample_log --megabytes 300 big.tqr). It checks that
// the load shows moving progress and can be cancelled, then loads it whole
// and walks the list from its first row to its last.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

#include "shell/SystemPorts.h"
#include "shell/qt/DocumentView.h"
#include "shell/qt/ProgressDlg.h"
#include "shell/qt/tests/ProgramSupport.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;

namespace {

// Looks for a visible ExportProgressDlg among the top-level widgets. It returns null when no such
// dialog is showing, for example before the load starts or after the dialog hides.
ExportProgressDlg* progressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ExportProgressDlg*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

TEST(LargeLog, LoadsUnderMovingProgressCancelsAndScrollsEndToEnd)
{
    const QByteArray path = qgetenv("VELMORA_LARGE_LOG");
    if (path.isEmpty())
        GTEST_SKIP() << "VELMORA_LARGE_LOG is not set";
    ProgramHarness h;
    // This replaces the ports' clock with a SystemClock, so the load runs against real elapsed
    // time.
    ports().clock = std::make_shared<SystemClock>();
    auto app = h.start();
    MainFrame& frame = *app->mainFrame();
    frame.resize(1400, 820);

    // Cancel once the bar passed 40 %, keeping the values it showed.
    std::vector<int> seen;
    QTimer watch;
    watch.setInterval(20);
    // The timer fires only while openDocumentFile lets events run. A value is recorded only when
    // it changes, so the bar readings 0, 0, 12, 12, 41 record just 0, 12 and 41.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ExportProgressDlg* d = progressDialog();
        if (!d)
            return;
        if (seen.empty() || seen.back() != d->bar()->value())
            seen.push_back(d->bar()->value());
        // The cancelled flag guards this step, so the screenshot is taken only once.
        if (d->bar()->value() > 40 && !d->cancelled) {
            QDir().mkpath(VELMORA_SCREENSHOT_DIR);
            d->grab().save(QString(VELMORA_SCREENSHOT_DIR) + "/large-log-progress.png");
            d->cancelled = true;
        }
    });
    watch.start();
    QElapsedTimer clock;
    clock.start();
    // A cancelled load returns null and must leave no document open and show no message box.
    EXPECT_EQ(frame.openDocumentFile(path.toStdString()), nullptr);
    std::printf("cancelled after %lld ms; bar showed %zu values, last %d\n", static_cast<long long>(clock.elapsed()),
                seen.size(), seen.empty() ? -1 : seen.back());
    // Five distinct values show that the bar moved during the load instead of jumping straight to
    // its end.
    EXPECT_GE(seen.size(), 5u);
    EXPECT_TRUE(app->getDocuments().empty());
    EXPECT_TRUE(h.messages().shown.empty());
    watch.stop();

    clock.restart();
    ShellDocument* doc = frame.openDocumentFile(path.toStdString());
    ASSERT_NE(doc, nullptr);
    std::printf("loaded %u rows in %lld ms\n", doc->model().rowCount(), static_cast<long long>(clock.elapsed()));
    DocListView& view = *doc->view();
    QApplication::processEvents();
    // One row is added to fullRows for the partly shown row at the bottom. This count is the most
    // rows a single paint may decode.
    const std::uint64_t visible = static_cast<std::uint64_t>(view.fullRows()) + 1;
    QElapsedTimer paint;
    // The three positions checked are the first row, the middle row and the last row.
    for (int top : {0, view.rowsModel().rowCount() / 2, view.rowsModel().rowCount() - 1}) {
        view.scrollTo(view.rowsModel().index(top, 0), QAbstractItemView::PositionAtTop);
        // gridsBuilt is read before the repaint, so the difference counts only the rows decoded by
        // this one paint.
        const std::uint64_t before = view.rowsModel().gridsBuilt();
        paint.restart();
        view.viewport()->repaint();
        std::printf("row %d: %llu rows decoded, paint %lld us\n", top,
                    static_cast<unsigned long long>(view.rowsModel().gridsBuilt() - before),
                    static_cast<long long>(paint.nsecsElapsed() / 1000));
        EXPECT_LE(view.rowsModel().gridsBuilt() - before, visible);
    }
    paint.restart();
    doc->model().selectRow(static_cast<std::uint32_t>(view.rowsModel().rowCount() - 1));
    QApplication::processEvents();
    std::printf("selecting the last row: %lld us\n", static_cast<long long>(paint.nsecsElapsed() / 1000));
}
