/*
 * Tests how FileVersion chooses a string table and how it loads from a fake version source and
 * from the program's own version data.
 */
#include <gtest/gtest.h>

#include "shell/tests/support/FakePorts.h"
#include "shell/FileVersion.h"
#include "shell/SystemPorts.h"

using namespace Velmora;
using namespace Velmora::Shell;

namespace {

VersionResource twoLanguages()
{
    VersionResource r;
    // A table prefix is the language and then the code page, in hex: 0x0409 with 1252 (0x4E4)
    // gives 040904E4.
    r.translations = {{0x0409, 1252}, {0x0407, 1252}};
    r.strings["\\StringFileInfo\\040904E4\\FileVersion"] = "1.0 en";
    r.strings["\\StringFileInfo\\040704E4\\FileVersion"] = "1.0 de";
    return r;
}

} // namespace

TEST(FileVersion, TheTranslationClosestToTheUsersLanguageIsRead)
{
    struct Case {
        std::uint16_t user;
        const char* prefix;
    } cases[] = {{0x0807, "\\StringFileInfo\\040704E4\\"}, {0x0411, "\\StringFileInfo\\040904E4\\"},
                 {0x0409, "\\StringFileInfo\\040904E4\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(FileVersion::stringTablePrefix(twoLanguages(), c.user), c.prefix);
    }
    VersionResource neutral;
    neutral.translations = {{0x0411, 932}, {0x0000, 1200}};
    // When nothing matches, a 0x0000 translation wins over the first one (1200 is 0x4B0); without
    // one, the first translation is used, 0x0411 with 932 (0x3A4).
    EXPECT_EQ(FileVersion::stringTablePrefix(neutral, 0x0407), "\\StringFileInfo\\000004B0\\");
    VersionResource other;
    other.translations = {{0x0411, 932}, {0x0412, 949}};
    EXPECT_EQ(FileVersion::stringTablePrefix(other, 0x0407), "\\StringFileInfo\\041103A4\\");

    FakeVersionSource source;
    source.language = 0x0807;
    source.files["/p"] = twoLanguages();
    FileVersion v(source);
    ASSERT_TRUE(v.loadFromFile("/p"));
    // The loader reads the table picked for language 0x0807, and a string missing from that table,
    // such as comments, stays empty.
    EXPECT_EQ(v.getFileVersion(), "1.0 de");
    EXPECT_EQ(v.comments, "");
}

TEST(FileVersion, TheProgramsOwnVersionReadsBackInReversedWords)
{
    ProgramVersionSource source("/opt/velmora/velmora", {1, 2, 3, 4},
                                {{"FileVersion", "1.2.3.4"}, {"CompanyName", "Velmora"}});
    FileVersion v(source);
    ASSERT_TRUE(v.loadFromModule());
    EXPECT_EQ(v.getFileVersion(), "1.2.3.4");
    EXPECT_EQ(v.companyName, "Velmora");
    // Given the words 1, 2, 3, 4, both version part arrays hold them in reverse order.
    EXPECT_EQ(v.fileVersionParts, (std::array<std::uint16_t, 4> {4, 3, 2, 1}));
    EXPECT_EQ(v.productVersionParts, (std::array<std::uint16_t, 4> {4, 3, 2, 1}));
    EXPECT_EQ(v.fileFlagsMask, 0x3Fu);
    // A failed load also clears the version that was read before.
    EXPECT_FALSE(v.loadFromFile("/other/program"));
    EXPECT_EQ(v.getFileVersion(), "");
}

TEST(FileVersion, AFixedPartOfTheWrongSizeIsRefused)
{
    FakeVersionSource source;
    VersionResource r = twoLanguages();
    // A fixed part of 51 bytes is refused and leaves the version empty.
    r.fixedInfo = std::vector<std::uint8_t>(51, 0);
    source.files["/p"] = r;
    FileVersion v(source);
    EXPECT_FALSE(v.loadFromFile("/p"));
    EXPECT_EQ(v.getFileVersion(), "");
}
