/*
 * Tests NumericRules key filtering through a small Box that applies only Pass verdicts, by writing
 * the typed character over the selection. It also covers locale characters, sort comparison,
 * settings read from JSON metadata, and the single end of a NumericEditSession.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/NumericEdit.h"

using namespace Velmora::Shell;

namespace {

// A little edit box: typed characters go through the rules and, when let
// through, replace the selection.
struct Box {
    explicit Box(NumericRules r) : rules(r) {}

    NumericRules rules;
    std::u16string text;
    // start and end bound the selection as [start, end) in UTF-16 units. When they are equal, they
    // mark a plain caret.
    int start = 0;
    int end = 0;

    // The comma maps to Other, which is why the comma key is swallowed even under the comma
    // locale.
    static NumericKey keyOf(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return NumericKey::Digit;
        if (c == u'.')
            return NumericKey::Decimal;
        if (c == u'-')
            return NumericKey::Minus;
        if (c == u' ')
            return NumericKey::Space;
        return NumericKey::Other;
    }

    KeyVerdict type(char16_t c)
    {
        // The rules judge the text as it was before the key.
        const KeyVerdict v = rules.filterKey(keyOf(c), {text, start, end});
        if (v == KeyVerdict::Pass) {
            // For example, "1.45" with the selection 2 to 4 and '7' typed becomes "1.7", with the
            // caret at 3.
            text.replace(start, end - start, 1, c);
            start = end = start + 1;
        }
        return v;
    }
    // Types each character; true when all went in.
    bool typeAll(std::u16string_view chars)
    {
        // Stops at the first character that does not pass. The characters before it stay in the
        // text.
        for (char16_t c : chars)
            if (type(c) != KeyVerdict::Pass)
                return false;
        return true;
    }
    void place(std::u16string t, int caret)
    {
        text = std::move(t);
        start = end = caret;
    }
};

// Every other setting keeps its default.
NumericColumnSettings limits(std::uint32_t before, std::uint32_t after)
{
    NumericColumnSettings s;
    s.digitsBefore = before;
    s.digitsAfter = after;
    return s;
}

const NumericLocaleChars kPoint {};
// Comma as the decimal character and '-' as the sign.
const NumericLocaleChars kComma {u',', u'-'};

} // namespace

// With no digits allowed after a decimal, '.' is refused. A letter is swallowed, while a space is
// refused.
TEST(NumericRules, DefaultsTakeSignedWholeNumbersOnly)
{
    Box box(NumericRules({}, kPoint));
    EXPECT_TRUE(box.typeAll(u"-123"));
    EXPECT_EQ(box.text, u"-123");
    EXPECT_EQ(box.type(u'.'), KeyVerdict::Refuse);
    EXPECT_EQ(box.type(u'a'), KeyVerdict::Swallow);
    EXPECT_EQ(box.type(u' '), KeyVerdict::Refuse);
    EXPECT_EQ(box.text, u"-123");
}

TEST(NumericRules, DigitLimitsOnEitherSideOfTheDecimal)
{
    // With at most 3 digits before the decimal and 2 after, "123.45" is full. A digit put in front
    // passes for "23.45" but not for "123.45".
    Box box(NumericRules(limits(3, 2), kPoint));
    EXPECT_TRUE(box.typeAll(u"123.45"));
    EXPECT_EQ(box.type(u'6'), KeyVerdict::Refuse);
    EXPECT_EQ(box.text, u"123.45");

    box.place(u"23.45", 0);
    EXPECT_EQ(box.type(u'9'), KeyVerdict::Pass);
    box.place(u"123.45", 0);
    EXPECT_EQ(box.type(u'9'), KeyVerdict::Refuse);
    // Without a decimal the whole text counts against the limit before it.
    box.place(u"123", 3);
    EXPECT_EQ(box.type(u'4'), KeyVerdict::Refuse);
    // A selection after the decimal is replaced whatever the count.
    box.text = u"1.45";
    box.start = 2;
    box.end = 4;
    EXPECT_EQ(box.type(u'7'), KeyVerdict::Pass);
    EXPECT_EQ(box.text, u"1.7");
    // A second decimal only where the caret sits on the first.
    box.place(u"1.7", 3);
    EXPECT_EQ(box.type(u'.'), KeyVerdict::Refuse);
}

TEST(NumericRules, NegativeSign)
{
    Box box(NumericRules({}, kPoint));
    // A sign typed in the middle is refused. A sign passes when the selection covers the existing
    // sign, or at the front of an unsigned text.
    box.place(u"12", 1);
    EXPECT_EQ(box.type(u'-'), KeyVerdict::Refuse);
    box.text = u"-12";
    box.start = 0;
    box.end = 1;
    EXPECT_EQ(box.type(u'-'), KeyVerdict::Pass);
    // Nothing goes in front of a leading sign, and no second sign.
    box.place(u"-12", 0);
    EXPECT_EQ(box.type(u'5'), KeyVerdict::Refuse);
    EXPECT_EQ(box.type(u'-'), KeyVerdict::Refuse);
    box.place(u"12", 0);
    EXPECT_EQ(box.type(u'-'), KeyVerdict::Pass);

    NumericColumnSettings positive;
    positive.allowNegative = false;
    Box unsignedBox(NumericRules(positive, kPoint));
    EXPECT_EQ(unsignedBox.type(u'-'), KeyVerdict::Refuse);
}

TEST(NumericRules, CommaDecimalLocale)
{
    Box box(NumericRules(limits(3, 2), kComma));
    // The decimal position is that of the comma.
    box.place(u"12,34", 5);
    EXPECT_EQ(box.type(u'5'), KeyVerdict::Refuse);
    box.place(u"12,3", 4);
    EXPECT_EQ(box.type(u'5'), KeyVerdict::Pass);
    box.place(u"123,4", 0);
    EXPECT_EQ(box.type(u'9'), KeyVerdict::Refuse);
    // The period key still types a period; the comma key is swallowed.
    box.place(u"12", 2);
    EXPECT_EQ(box.type(u'.'), KeyVerdict::Pass);
    EXPECT_EQ(box.text, u"12.");
    EXPECT_EQ(box.type(u','), KeyVerdict::Swallow);
    // A leading comma blocks a sign in front of it.
    box.place(u",5", 0);
    EXPECT_EQ(box.type(u'-'), KeyVerdict::Refuse);
}

TEST(NumericRules, ControlKeys)
{
    // Control keys get the same verdict whatever the text and the caret.
    NumericRules rules({}, kPoint);
    const NumericEditText edit {u"12", 1, 1};
    struct Case {
        NumericKey key;
        KeyVerdict verdict;
    } cases[] = {
        {NumericKey::Tab, KeyVerdict::ReturnFocus},     {NumericKey::Enter, KeyVerdict::EndAccept},
        {NumericKey::Escape, KeyVerdict::EndCancel},    {NumericKey::CopyPasteCut, KeyVerdict::Pass},
        {NumericKey::Editing, KeyVerdict::Pass},        {NumericKey::Other, KeyVerdict::Swallow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.filterKey(c.key, edit), c.verdict) << static_cast<int>(c.key);
}

TEST(NumericRules, LocaleCharacters)
{
    const NumericLocaleChars comma = numericLocaleCharsFrom(std::u16string_view(u","), std::u16string_view(u"-"));
    EXPECT_EQ(comma.decimal, u',');
    // A failed query or a character beyond ASCII keeps the default.
    const NumericLocaleChars fallback = numericLocaleCharsFrom(std::nullopt, std::u16string_view(u"\u2212"));
    EXPECT_EQ(fallback.decimal, u'.');
    EXPECT_EQ(fallback.negative, u'-');
}

TEST(NumericRules, SortCompare)
{
    NumericRules whole({}, kPoint);
    // true sorts ascending and false reverses it. Whole-number rules ignore the fraction, so 7.9
    // equals 7.1, and a text that is not a number sorts after "-3".
    EXPECT_GT(whole.compare("10", "9", true), 0);
    EXPECT_LT(whole.compare("10", "9", false), 0);
    EXPECT_EQ(whole.compare("7.9", "7.1", true), 0);
    EXPECT_LT(whole.compare("-3", "abc", true), 0);
    NumericRules decimals(limits(0, 2), kPoint);
    // With decimals allowed, a leading space and a trailing zero do not matter. "1e3" sorts below
    // 2000, so it is not read as 1000.
    EXPECT_GT(decimals.compare("7.9", "7.1", true), 0);
    EXPECT_EQ(decimals.compare(" 2.50", "2.5", true), 0);
    EXPECT_LT(decimals.compare("1e3", "2000", true), 0);
}

TEST(NumericMetaData, MembersAreReadInOrderUntilAnError)
{
    struct Case {
        const char* json;
        int textLimit;
        bool allowNegative;
        std::uint32_t before, after;
    } cases[] = {
        {"", -1, true, 0, 0},
        {R"({"text_limit": 6})", 6, false, 0, 0},
        {R"([1, 2])", -1, true, 0, 0},
        {"not json", -1, true, 0, 0},
        {R"({"text_limit": 8, "allow_negative_values": true,
             "num_of_digits_after_decimal": 2, "num_of_digits_before_decimal": 5})", 8, true, 5, 2},
        // A wrong type midway keeps what came before and the defaults after.
        {R"({"text_limit": 4, "allow_negative_values": "yes", "num_of_digits_after_decimal": 2})", 4, true, 0, 0},
        {R"({"text_limit": 4, "num_of_digits_after_decimal": 2.5})", 4, false, 0, 0},
        {R"({"text_limit": 4, /* comment */ "allow_negative_values": false})", -1, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const NumericColumnSettings s = numericSettingsFromMetaData(c.json);
        EXPECT_EQ(s.textLimit, c.textLimit);
        EXPECT_EQ(s.allowNegative, c.allowNegative);
        EXPECT_EQ(s.digitsBefore, c.before);
        EXPECT_EQ(s.digitsAfter, c.after);
    }
}

// end() returns the text only after userChanged() and only when accepted. The session is ended
// after the first end(), so a second end() returns nothing.
TEST(NumericEditSession, EndsOnceWithATextOnlyWhenChangedAndAccepted)
{
    NumericEditSession untouched;
    EXPECT_FALSE(untouched.end(true, u"12"));
    EXPECT_TRUE(untouched.isEnded());

    NumericEditSession cancelled;
    cancelled.userChanged();
    EXPECT_FALSE(cancelled.end(false, u"13"));

    NumericEditSession accepted;
    accepted.userChanged();
    EXPECT_EQ(accepted.end(true, u"14"), u"14");
    EXPECT_FALSE(accepted.end(true, u"15"));
}
