/*
 * Tests the narrow-text conversions and the file-filter translation. A narrow string is decoded as
 * UTF-8 where its bytes form valid sequences, and any other byte is mapped by itself through
 * Windows-1252. Piped filter strings become the form the dialogs take, with ";;" between entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/FileFilter.h"
#include "shell/Text.h"

using namespace Velmora::Shell;

TEST(NarrowText, Utf8WhereValidElseWindows1252PerByte)
{
    // Decoding goes sequence by sequence. A valid multibyte sequence is kept even beside lone high
    // bytes. A cut, overlong or surrogate-encoding sequence is rejected, and each of its bytes is
    // mapped on its own. Byte 0x81, which Windows-1252 leaves undefined, keeps its own value.
    struct Case {
        const char* what;
        std::string narrow;
        std::u16string shown;
    } cases[] = {
        {"ascii", "Wind Data", u"Wind Data"},
        {"utf-8 degree and plus-minus", "12 \xC2\xB0" "C \xC2\xB1" "1", u"12 \u00B0C \u00B11"},
        {"utf-8 em dash", "a \xE2\x80\x94 b", u"a \u2014 b"},
        {"single-byte degree", "21.5 \xB0" "C", u"21.5 \u00B0C"},
        {"single-byte em dash", "Command \x97 Group", u"Command \u2014 Group"},
        {"single bytes beside utf-8", "\xE2\x80\x94 \xB0", u"\u2014 \u00B0"},
        {"cut sequence at the end", "ab\xE2\x80", u"ab\u00E2\u20AC"},
        {"overlong form", "\xC0\x80", u"\u00C0\u20AC"},
        {"surrogate encoded", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
        {"four-byte sequence", "\xF0\x9F\x9A\xA2", u"\U0001F6A2"},
        {"undefined 1252 byte", "\x81", u"\u0081"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(narrowToUtf16(c.narrow), c.shown);
    }
    EXPECT_TRUE(isValidUtf8("12 \xC2\xB0"));
    EXPECT_FALSE(isValidUtf8("12 \xB0"));
    // narrowToUtf8 applies the same rule: a lone high byte becomes its UTF-8 encoding, and plain
    // ASCII comes back unchanged.
    EXPECT_EQ(narrowToUtf8("21.5 \xB0" "C"), "21.5 \xC2\xB0" "C");
    EXPECT_EQ(narrowToUtf8("Command \x97 Group"), "Command \xE2\x80\x94 Group");
    EXPECT_EQ(narrowToUtf8("plain"), "plain");
}

TEST(FileFilter, PipedFiltersBecomeDialogFilters)
{
    // Label and pattern fields alternate between pipes, and a "||" closes the list. Each label's
    // bracketed list is rebuilt from its own patterns, with spaces between them, and "*.*" becomes
    // "*".
    EXPECT_EQ(dialogFilter("Velmora TQR Files (*.tqr;*.txt;*.log)|*.tqr;*.txt;*.log|All Files (*.*)|*.*||"),
              "Velmora TQR Files (*.tqr *.txt *.log);;All Files (*)");
    EXPECT_EQ(dialogFilter("comma separated variable file (*.csv)|*.csv|All Files (*.*)|*.*||"),
              "comma separated variable file (*.csv);;All Files (*)");
    // A label without its own pattern list, and no closing pipes.
    EXPECT_EQ(dialogFilter("Logs|*.tqr"), "Logs (*.tqr)");
    EXPECT_EQ(dialogFilter(""), "");

    // Patterns split on ";" with surrounding spaces trimmed. The label loses its bracketed list,
    // and one trailing pipe ends the list without adding an empty entry.
    const auto parsed = parseFileFilter("Text (*.txt)|*.txt; *.text|");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].label, "Text");
    EXPECT_EQ(parsed[0].patterns, (std::vector<std::string> {"*.txt", "*.text"}));
}
