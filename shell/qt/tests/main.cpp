// One application object for every test, on the offscreen platform unless
// another is asked for, with a real font so that sizes and screenshots are
// those a user sees, and the recording fakes installed as the ports.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include "shell/tests/support/FakePorts.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora TQR Reader Tests");
    QApplication::setOrganizationName("Velmora");
    if (QFontDatabase::hasFamily("DejaVu Sans"))
        QApplication::setFont(QFont("DejaVu Sans", 9));
    Velmora::Shell::installFakePorts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
