/*
 * Checks how DesktopErr fills its fields from each constructor and from throwDesktopErr, then the
 * debug output path. Lines from debugPrintf reach a callback set by installDebugCallback, and
 * loggerDebugCallback feeds both an attached logger and the platform debugger sink. File-scope
 * vectors record what arrives, and the fixture clears and detaches everything around each test, so
 * no test sees another's output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "protocol/core/DebugPrint.h"
#include "protocol/core/DesktopErr.h"

using namespace Velmora;

TEST(DesktopErr, EmptyMessageGetsPrefixButWhatStaysEmpty)
{
    // An empty text still yields the prefixed message field, while what() returns the empty text,
    // so the two cannot be assumed equal.
    DesktopErr e(-193, "");
    EXPECT_EQ(e.code, -193);
    EXPECT_EQ(e.message, "DesktopErr: ");
    EXPECT_STREQ(e.what(), "");
    EXPECT_EQ(e.context, "");
    EXPECT_EQ(e.line, 0);
}

TEST(DesktopErr, FullFormKeepsEveryField)
{
    DesktopErr e(-180, "too large", "readDocument", 12);
    DesktopErr copy(e);
    EXPECT_EQ(copy.message, "too large");
    EXPECT_STREQ(copy.what(), "too large");
    EXPECT_EQ(copy.context, "readDocument");
    EXPECT_EQ(copy.line, 12);
}

TEST(DesktopErr, ThrowDesktopErrCarriesLineOnlyInText)
{
    try {
        throwDesktopErr("TQRReaderDoc.cpp", 50, -1998);
        FAIL() << "did not throw";
    } catch (const DesktopErr& e) {
        // The file name lands in context and the line number only in the message text; the line
        // field stays 0.
        EXPECT_EQ(e.message, "Line = 50, Code = -1998, Description=\"\"");
        EXPECT_EQ(e.context, "TQRReaderDoc.cpp");
        EXPECT_EQ(e.code, -1998);
        EXPECT_EQ(e.line, 0);
    }
}

namespace {

std::vector<std::pair<int, std::string>> g_lines;
void recordLine(int code, const char* line) { g_lines.emplace_back(code, line); }

std::vector<std::string> g_debugger;
void recordDebugger(const char* text) { g_debugger.emplace_back(text); }

class RecordingLogger : public NullLogger {
public:
    void logEntry(int code, std::string text, std::string time) override
    {
        entries.push_back({code, text, time});
    }
    struct Entry {
        int code;
        std::string text, time;
    };
    std::vector<Entry> entries;
};

class DebugSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null callback with size 0 clears whatever an earlier test installed, before the record
        // vectors are emptied.
        installDebugCallback(nullptr, 0);
        g_lines.clear();
        g_debugger.clear();
        Platform::setDebuggerSink(&recordDebugger);
    }
    void TearDown() override
    {
        attachLoggerToDebugOutput(nullptr, false);
        Platform::setDebuggerSink(nullptr);
    }
};

} // namespace

TEST_F(DebugSinkTest, SizeTenInstallsNothingSizeElevenInstallsOnce)
{
    installDebugCallback(&recordLine, 10);
    debugPrintf(0, "hidden");
    EXPECT_TRUE(g_lines.empty());

    installDebugCallback(&recordLine, 11);
    // Installing with size 11 emits one line by itself, which is what makes a repeated install
    // countable.
    ASSERT_EQ(g_lines.size(), 1u);
    installDebugCallback(&recordLine, 11);
    EXPECT_EQ(g_lines.size(), 1u) << "same callback and size must not reinstall";
}

TEST_F(DebugSinkTest, LinesCarryThreadAndClockAndAreCutToTheBuffer)
{
    installDebugCallback(&recordLine, 11);
    g_lines.clear();
    debugPrintf(7, "%s", "0123456789ABCDEF");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].first, 7);
    // With size 11 the sixteen-character text is cut to its first nine characters, after a hex
    // thread id of at least four digits and a bracketed, space-padded number.
    EXPECT_THAT(g_lines[0].second, ::testing::MatchesRegex(R"(\[TID:[0-9A-F]{4,}\]\[ *[0-9]{1,}\] 012345678)"));
}

TEST_F(DebugSinkTest, BridgePrefixesNegativeCodesAndEndsDebuggerLines)
{
    auto logger = std::make_shared<RecordingLogger>();
    attachLoggerToDebugOutput(logger, true);
    // Attaching may already write, so both records are emptied before the calls under test.
    logger->entries.clear();
    g_debugger.clear();

    // A negative code gains the err prefix in both outputs; only the debugger copy gains a
    // trailing newline.
    loggerDebugCallback(-5, "x");
    ASSERT_EQ(logger->entries.size(), 1u);
    EXPECT_EQ(logger->entries[0].code, -5);
    EXPECT_EQ(logger->entries[0].text, ">> err -5 >> x");
    EXPECT_EQ(logger->entries[0].time, "");
    ASSERT_EQ(g_debugger.size(), 1u);
    EXPECT_EQ(g_debugger[0], ">> err -5 >> x\n");

    loggerDebugCallback(3, "done\n");
    EXPECT_EQ(logger->entries.back().text, "done\n");
    EXPECT_EQ(g_debugger.back(), "done\n");

    // Even empty text reaches the debugger, as a lone newline.
    loggerDebugCallback(0, "");
    EXPECT_EQ(g_debugger.back(), "\n");
}

TEST(PreciseClock, IsOnTheFileTimeScale)
{
    // 2020-01-01 in FILETIME ticks; the clock must be later and in 100-ns units.
    const uint64_t y2020 = 132223104000000000ULL;
    const uint64_t now = preciseSystemTime();
    EXPECT_GT(now, y2020);
    // At 10,000,000 ticks a second this bound lies about 100 years past the lower one.
    EXPECT_LT(now, y2020 + 100ULL * 365 * 24 * 3600 * 10000000ULL);
    EXPECT_GE(preciseTimeNow(), now);
}
