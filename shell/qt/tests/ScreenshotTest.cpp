// Pictures of each pane with realistic content, for a person to look at.
// They go to the build folder and are not kept in the repository.
#include <QDir>
#include <QHeaderView>
#include <QPixmap>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <thread>

#include "adapters/GridLogger.h"
#include "adapters/N2KMsgGridAdapter.h"
#include "document/TQRDoc.h"
#include "protocol/n2k/tests/N2KTestSupport.h"
#include "shell/tests/support/FakePorts.h"
#include "shell/GridPaneLogic.h"
#include "shell/SystemPorts.h"
#include "shell/qt/FilterPane.h"
#include "shell/qt/GridPane.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/tests/QtTestSupport.h"
#include "shell/tests/MixedLog.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;

namespace {

// Engine parameters, dynamic: a running engine with oil, coolant, fuel and hours.
VelmBuf engineFrame()
{
    using n2ktest::Payload;
    const auto data = Payload()
                          .u8(0)        // instance: port engine
                          .u16(4150)    // oil pressure, 415.0 kPa in hPa
                          .u16(3631)    // oil temperature, 363.1 K
                          .u16(35415)   // coolant temperature, 354.15 K
                          .i16(1432)    // alternator, 14.32 V
                          .i16(182)     // fuel rate, 18.2 L/h
                          .u32(4523400) // total engine hours, in seconds
                          .u16(1250)    // coolant pressure, 125.0 kPa
                          .u16(3400)    // fuel pressure, 340.0 kPa
                          .u8(0xFF)     // reserved
                          .u16(0)       // discrete status 1
                          .u16(0)       // discrete status 2
                          .u8(62)       // engine load, %
                          .u8(48)       // engine torque, %
                          .bytes;
    return n2ktest::carrier92(127489, data, 4, 255, 2);
}

} // namespace

TEST(Screenshots, MessageDetailsOfADecodedMessage)
{
    installFakePorts();
    GridPane pane("Properties", 129, {});
    pane.resize(560, 520);
    pane.setFont(90, "Segoe UI");
    pane.show();
    pane.gridChanged(std::make_shared<N2KMsgGridAdapter>(engineFrame()));
    QCoreApplication::processEvents();
    pane.selectRow(3);
    QCoreApplication::processEvents();

    EXPECT_TRUE(pane.titleEdit()->toPlainText().contains("Engine Parameters, Dynamic") ||
                pane.titleEdit()->toPlainText().contains("127489"));
    EXPECT_EQ(pane.fieldsList()->columnNames(), (std::vector<std::string> {"Field", "Name", "Data", "Units"}));
    saveScreenshot(pane, "message-details.png");
}

TEST(Screenshots, FilterViewOfAMixedLog)
{
    Velmora::Test::TempFile file;
    file.write(ShellTest::mixedNmea2000Log());
    TQRDoc doc;
    doc.load(file.path().c_str(), [](uint64_t, uint64_t) { return true; });
    FilterPane pane(127);
    pane.resize(340, 560);
    pane.show();
    pane.setFilters(doc.filters());
    QCoreApplication::processEvents();
    // One PGN and one source switched off, as a user would.
    QTreeWidgetItem* pgns = pane.tree()->topLevelItem(1);
    pgns->child(1)->setCheckState(0, Qt::Unchecked);
    pane.tree()->topLevelItem(2)->child(6)->setCheckState(0, Qt::Unchecked);
    QCoreApplication::processEvents();
    pane.tree()->setCurrentItem(pgns->child(0));
    EXPECT_EQ(pgns->child(0)->text(0), "059904  ISO Request");
    saveScreenshot(pane, "filter-view.png");
}

TEST(Screenshots, OutputPaneOfTheMessageLog)
{
    installFakePorts();
    auto log = std::make_shared<GridLogger>(true);
    GridPane pane("Output", 129, {});
    pane.resize(760, 300);
    pane.show();
    log->addObserver(&pane);
    pane.gridChanged(log);
    QCoreApplication::processEvents();

    log->logEntry(13, "Read TQR file /home/skipper/logs/Passage_2024-06-01.tqr", "");
    log->log(1, "Scanning %s", "Passage_2024-06-01.tqr");
    log->log("Found %u tags and %u data segments", 48211u, 1203u);
    log->log("Parsed %u elements in %.3f s", 52940u, 0.412);
    log->log(1, "NMEA 2000: %u, NMEA 0183: %u, KTF/JXC: %u", 50112u, 2790u, 38u);
    std::thread loader([&] {
        log->log(-198, "Cannot open file %s", "/home/skipper/logs/missing.tqr");
        log->logEntry(17, "Playback: 1520 frames sent", "");
    });
    loader.join();
    ProcProcessInfo process;
    logProcessMemoryInfo(*log, false, process);
    log->reportResult(true);
    ASSERT_TRUE(waitFor([&] { return pane.fieldsList()->model()->rowCount() == 10; }));
    EXPECT_FALSE(pane.titleEdit()->isVisible());
    log->removeObserver(&pane);
    saveScreenshot(pane, "output.png");
}
