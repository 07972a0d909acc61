/*
 * Checks that QtSettings values written to an INI file read back the same once the object is
 * dropped and the file reopened, covering UTF-8 text, section names with slashes, and unsigned
 * numbers.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shell/qt/QtPorts.h"

using namespace Velmora::Shell;

TEST(QtSettings, SectionsKeysAndNumbersSurviveAReopen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Velmora.ini");
    {
        auto s = QtSettings::atPath(file);
        s->writeUInt("TqrViewSettings", "view_filter_flags", 0x12);
        s->writeString("Recent File List", "File1", "/logs/Trip \xC2\xB0" "1.tqr");
        s->writeString("Output/Default", "Widths", "60,80");
        s->writeString("Workspace", "ApplicationLook", "215");
        s->writeString("Workspace/Bars", "State", "x");
        // Removing Workspace also drops the nested Workspace/Bars section but leaves
        // Output/Default, as the reads below expect.
        s->removeSection("Workspace");
        s->sync();
    }
    auto s = QtSettings::atPath(file);
    EXPECT_EQ(s->readUInt("TqrViewSettings", "view_filter_flags", 0), 0x12u);
    EXPECT_EQ(s->readString("Recent File List", "File1"), "/logs/Trip \xC2\xB0" "1.tqr");
    EXPECT_EQ(s->readString("Output/Default", "Widths"), "60,80");
    EXPECT_FALSE(s->readString("Workspace", "ApplicationLook"));
    EXPECT_FALSE(s->readString("Workspace/Bars", "State"));
    // A missing key yields the given default.
    EXPECT_EQ(s->readUInt("TqrViewSettings", "missing", 7), 7u);
}
