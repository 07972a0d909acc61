#include <gtest/gtest.h>

#include "shell/tests/support/FakePorts.h"
#include "shell/SystemPorts.h"

using namespace Velmora::Shell;

TEST(Settings, NumbersReadBackAndBadValuesGiveTheFallback)
{
    MemorySettings s;
    s.writeUInt("TqrViewSettings", "view_filter_flags", 0x3000);
    EXPECT_EQ(s.readUInt("TqrViewSettings", "view_filter_flags", 7), 0x3000u);
    EXPECT_EQ(s.readUInt("TqrViewSettings", "missing", 7), 7u);
    // Each stored text is read back with fallback 7. 4294967295 is the largest 32-bit value and
    // reads exactly, while 4294967296 overflows by one and gives 7. A sign, trailing letters or an
    // empty string also give 7. "0" reads 0, showing that a stored zero is not mistaken for a
    // missing value.
    struct Case {
        const char* stored;
        std::uint32_t read;
    } cases[] = {{"4294967295", 4294967295u}, {"4294967296", 7}, {"-1", 7}, {"12abc", 7}, {"", 7}, {"0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        s.writeString("S", "k", c.stored);
        EXPECT_EQ(s.readUInt("S", "k", 7), c.read);
    }
}

// Section removal matches whole path segments: "Workspace/Bars" goes with "Workspace", but
// "WorkspaceX" shares only the prefix and stays.
TEST(Settings, RemovingASectionTakesItsSubsectionsAndNothingElse)
{
    MemorySettings s;
    s.writeString("Workspace", "a", "1");
    s.writeString("Workspace/Bars", "b", "2");
    s.writeString("WorkspaceX", "c", "3");
    s.removeSection("Workspace");
    EXPECT_FALSE(s.readString("Workspace", "a"));
    EXPECT_FALSE(s.readString("Workspace/Bars", "b"));
    EXPECT_EQ(s.readString("WorkspaceX", "c"), "3");
}

TEST(FakePorts, MessageBoxRecordsAndAnswersFromItsScript)
{
    FakeMessageBox box;
    // One scripted answer: the first call uses it, and later calls fall back to an answer that
    // fits the buttons, which is No for YesNo and Ok for Ok. Every call is recorded in shown.
    box.answers = {MessageAnswer::Yes};
    EXPECT_EQ(box.show("Overwrite?", MessageIcon::Question, MessageButtons::YesNo), MessageAnswer::Yes);
    EXPECT_EQ(box.show("Again?", MessageIcon::Question, MessageButtons::YesNo), MessageAnswer::No);
    EXPECT_EQ(box.show("File not found.", MessageIcon::Information, MessageButtons::Ok), MessageAnswer::Ok);
    ASSERT_EQ(box.shown.size(), 3u);
    EXPECT_EQ(box.shown[2].text, "File not found.");
    EXPECT_EQ(box.shown[2].icon, MessageIcon::Information);
}

TEST(FakePorts, FileDialogsAnswerInOrderThenCancel)
{
    FakeFileDialogs dialogs;
    // Answers are used in call order whatever the dialog kind: the save call takes the first
    // answer, openFiles takes both paths of the second, and openFile finds none left and cancels.
    dialogs.answers = {{"/tmp/a.csv"}, {"/tmp/1.tqr", "/tmp/2.tqr"}};
    FileDialogRequest r;
    r.defaultExtension = "csv";
    EXPECT_EQ(dialogs.saveFile(r), "/tmp/a.csv");
    EXPECT_EQ(dialogs.openFiles(r).size(), 2u);
    EXPECT_FALSE(dialogs.openFile(r));
    ASSERT_EQ(dialogs.asked.size(), 3u);
    EXPECT_EQ(dialogs.asked[0].kind, FakeFileDialogs::Kind::Save);
    EXPECT_EQ(dialogs.asked[0].request.defaultExtension, "csv");
}

TEST(FakePorts, InstallGivesFreshFakes)
{
    // Each install puts new fake objects in the global table, so a value written by one test
    // cannot be read by a later one.
    installFakePorts();
    auto* before = ports().settings.get();
    ports().settings->writeString("S", "k", "v");
    installFakePorts();
    EXPECT_NE(ports().settings.get(), before);
    EXPECT_FALSE(ports().settings->readString("S", "k"));
}

// A port nobody installed is a programming error the program must not paper
// over with a stand-in: using it ends the process, naming the port.
TEST(PortsDeathTest, APortUsedBeforeItIsInstalledEndsTheProgramNamingIt)
{
    // The threadsafe style runs each death check in a re-executed child process rather than a
    // plain fork, so the parent's state is not shared.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*use)(Ports&);
    } cases[] = {
        {"settings", [](Ports& p) { p.settings->sync(); }},
        {"message box", [](Ports& p) { p.messageBox->show("?", MessageIcon::Question, MessageButtons::YesNo); }},
        {"file dialogs", [](Ports& p) { p.fileDialogs->openFile({}); }},
        {"desktop", [](Ports& p) { p.desktop->applicationDirectory(); }},
        {"process information", [](Ports& p) { p.processInfo->processId(); }},
        {"beep", [](Ports& p) { p.beep->beep(); }},
        {"version information", [](Ports& p) { p.versionSource->userLanguage(); }},
        {"clock", [](Ports& p) { (*p.clock).steadyMillis(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A freshly built Ports, so the port under test has not been installed and the call must
        // end the child with the port's name in the message.
        Ports none;
        EXPECT_DEATH(c.use(none), std::string("the ") + c.name + " port was used before the program installed it");
    }
}

TEST(Ports, AnInstalledPortIsTheServiceGiven)
{
    // An installed port behaves like the shared_ptr it was given: it tests true, and get(), -> and
    // * all reach the same clock object.
    Ports p;
    EXPECT_FALSE(p.clock);
    auto clock = std::make_shared<FakeClock>();
    p.clock = clock;
    clock->advance(1500);
    EXPECT_TRUE(p.clock);
    EXPECT_EQ(p.clock.get(), clock.get());
    EXPECT_EQ(p.clock->steadyMillis(), 1500u);
    EXPECT_EQ(&*p.clock, clock.get());
}

TEST(SystemPorts, ProcessFiguresOfThisProcess)
{
    // Reads the running test process itself, so the figures are real: a live process has a nonzero
    // working set and a peak at least as large.
    ProcProcessInfo info;
    MemoryCounters c;
    ASSERT_TRUE(info.memoryCounters(c));
    EXPECT_GT(c.workingSetSize, 0u);
    EXPECT_GE(c.peakWorkingSetSize, c.workingSetSize);
    EXPECT_GT(info.processId(), 0u);
}

TEST(SystemPorts, ProgramVersionAnswersForTheProgramOnly)
{
    // Built for one program path, version and string table, the source answers only for that path
    // and refuses any other file.
    ProgramVersionSource source("/opt/velmora/velmora", {1, 2, 3, 4}, {{"CompanyName", "Velmora"}});
    VersionResource r;
    EXPECT_FALSE(source.read("/bin/sh", r));
    ASSERT_TRUE(source.read("/opt/velmora/velmora", r));
    ASSERT_TRUE(r.fixedInfo);
    ASSERT_EQ(r.fixedInfo->size(), 52u);
    // File version, most significant half first: 1.2 then 3.4, low word first.
    const std::vector<std::uint8_t> fileVersion(r.fixedInfo->begin() + 8, r.fixedInfo->begin() + 16);
    EXPECT_EQ(fileVersion, (std::vector<std::uint8_t> {2, 0, 1, 0, 4, 0, 3, 0}));
    // The single translation pair also forms the key of the string table below, with both numbers
    // written as four hex digits.
    EXPECT_EQ(r.translations, (std::vector<std::pair<std::uint16_t, std::uint16_t>> {{0x0409, 1252}}));
    EXPECT_EQ(r.strings.at("\\StringFileInfo\\040904E4\\CompanyName"), "Velmora");
}
