/*
 * Implements the numeric cell editor's rules: it turns a column's JSON metadata into settings,
 * keeps the process-wide decimal and negative characters, decides what each key does, and orders
 * cell texts for sorting. A NumericRules object holds its own copy of the settings and locale
 * characters. filterKey finds the decimal character in the current text once, then, for digits and
 * the decimal key, asks allowsInsert about the digit limits and leadingSignBlocks about the sign.
 * NumericEditSession records whether the user changed the text and lets end yield a result at most
 * once.
 */
#include "shell/NumericEdit.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

namespace Velmora::Shell {

namespace {

// Starts as the struct defaults and changes only through setNumericLocaleChars; numericLocaleChars
// hands out a reference to it, so a held reference sees later changes.
NumericLocaleChars gLocaleChars;

// atol: blanks, an optional sign, then the leading digits; clamped.
long long leadingInteger(std::string_view s)
{
    size_t i = 0;
    // The blanks skipped are space and tab through carriage return, the set isspace gives in the C
    // locale.
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    // Only one sign is taken: "--5" gives 0, because the second '-' ends the digit loop at once.
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    long long value = 0;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int d = s[i] - '0';
        // The test is true exactly when value * 10 + d would pass the maximum, so the value sticks
        // at kMax instead of overflowing; "  -12x" gives -12.
        value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
    }
    return negative ? -value : value;
}

// atof in the C locale: the longest leading decimal number, 0 when none.
double leadingDecimal(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    // from_chars takes a leading '-' but not a '+', so only the '+' is skipped here.
    if (i < s.size() && s[i] == '+')
        ++i;
    double value = 0;
    // On a parse failure from_chars leaves value untouched, which is how text with no number gives
    // 0; the result code is not needed.
    std::from_chars(s.data() + i, s.data() + s.size(), value);
    return value;
}

// Callers subtract as long double, so that the difference of two clamped long long values cannot
// overflow.
int sign(long double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

int findChar(std::u16string_view text, char16_t c)
{
    const size_t at = text.find(c);
    // -1 when the character is absent; callers read any negative position as "no decimal character
    // yet".
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

} // namespace

NumericLocaleChars numericLocaleCharsFrom(std::optional<std::u16string_view> decimal,
                                          std::optional<std::u16string_view> negative)
{
    NumericLocaleChars chars;
    // Only the first UTF-16 unit counts, and only when it is below 0x80: "," gives ',', while an
    // empty, unread or non-ASCII text keeps the default.
    if (decimal && !decimal->empty() && (*decimal)[0] < 0x80)
        chars.decimal = (*decimal)[0];
    if (negative && !negative->empty() && (*negative)[0] < 0x80)
        chars.negative = (*negative)[0];
    return chars;
}

const NumericLocaleChars& numericLocaleChars() { return gLocaleChars; }

void setNumericLocaleChars(const NumericLocaleChars& chars) { gLocaleChars = chars; }

NumericColumnSettings numericSettingsFromMetaData(const std::string& metaData)
{
    NumericColumnSettings s;
    if (metaData.empty())
        return s;
    // Parsing with exceptions off yields a discarded value instead of throwing on bad JSON.
    const nlohmann::json j = nlohmann::json::parse(metaData, nullptr, false, false);
    if (j.is_discarded() || !j.is_object())
        return s;

    // Each reader returns false on a member of the wrong type.
    auto readInt = [&j](const char* key, long long low, long long high, long long& out) {
        auto it = j.find(key);
        // A missing member counts as success and writes 0, so an absent "text_limit" gives 0, not
        // the struct's -1.
        if (it == j.end()) {
            out = 0;
            return true;
        }
        if (!it->is_number_integer())
            return false;
        // An unsigned value above the limit becomes high + 1 so that the range test below rejects
        // it; a large value read as long long could otherwise wrap to a small or negative one.
        const long long v = it->is_number_unsigned() && it->get<unsigned long long>() > (unsigned long long)high
                                ? high + 1
                                : it->get<long long>();
        // A value out of range stops the reading just as a wrong type does: a "text_limit" of
        // 3000000000 leaves every default in place.
        if (v < low || v > high)
            return false;
        out = v;
        return true;
    };
    long long n = 0;
    if (!readInt("text_limit", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), n))
        return s;
    s.textLimit = static_cast<int>(n);

    auto neg = j.find("allow_negative_values");
    if (neg == j.end()) {
        // Unlike the struct default of true, a missing member means negatives are refused.
        s.allowNegative = false;
    } else {
        if (!neg->is_boolean())
            return s;
        s.allowNegative = neg->get<bool>();
    }

    // digitsAfter is stored before digitsBefore is read, so a bad "num_of_digits_before_decimal"
    // still leaves the decimals setting in place.
    if (!readInt("num_of_digits_after_decimal", 0, std::numeric_limits<std::uint32_t>::max(), n))
        return s;
    s.digitsAfter = static_cast<std::uint32_t>(n);
    if (!readInt("num_of_digits_before_decimal", 0, std::numeric_limits<std::uint32_t>::max(), n))
        return s;
    s.digitsBefore = static_cast<std::uint32_t>(n);
    return s;
}

bool NumericRules::allowsInsert(std::u16string_view text, int selectionStart, int selectionEnd,
                                int decimalPosition) const
{
    // With no decimals allowed every digit limit is off.
    if (settings.digitsAfter == 0)
        return true;
    const long long length = static_cast<long long>(text.size());
    // With no decimal character the whole text, sign included, counts against digitsBefore,
    // whatever the selection: with a limit of 3, "-12" takes no further digit.
    if (decimalPosition < 0)
        return length < settings.digitsBefore;
    // With a decimal character present, typing over a selection is always allowed.
    if (selectionStart != selectionEnd)
        return true;
    // The caret is after the decimal character: "12.34" has its decimal at 2 and length 5, so it
    // has 2 decimals and a limit of 2 refuses a third.
    if (selectionStart > decimalPosition)
        return length - decimalPosition - 1 < settings.digitsAfter;
    // The caret is at or before the decimal character, whose index equals the characters before
    // it: "12.3" with a limit of 3 takes one more there.
    return decimalPosition < static_cast<long long>(settings.digitsBefore);
}

bool NumericRules::leadingSignBlocks(const NumericEditText& edit) const
{
    // Nothing may go in front of a leading negative sign.
    return edit.selectionStart == 0 && edit.selectionEnd == 0 && !edit.text.empty() &&
           edit.text[0] == chars.negative;
}

KeyVerdict NumericRules::filterKey(NumericKey key, const NumericEditText& edit) const
{
    // Computed once for every key; -1 when the text has no decimal character.
    const int decimalPosition = findChar(edit.text, chars.decimal);
    switch (key) {
    case NumericKey::Tab:
        return KeyVerdict::ReturnFocus;
    case NumericKey::Enter:
        return KeyVerdict::EndAccept;
    case NumericKey::Escape:
        return KeyVerdict::EndCancel;
    case NumericKey::CopyPasteCut:
    case NumericKey::Editing:
        return KeyVerdict::Pass;
    case NumericKey::Digit:
        if (!allowsInsert(edit.text, edit.selectionStart, edit.selectionEnd, decimalPosition))
            return KeyVerdict::Refuse;
        return leadingSignBlocks(edit) ? KeyVerdict::Refuse : KeyVerdict::Pass;
    case NumericKey::Decimal:
        if (settings.digitsAfter == 0)
            return KeyVerdict::Refuse;
        // With a decimal character present and no selection, a second one is refused unless the
        // caret is directly before the first; any selection lets the key through.
        if (decimalPosition >= 0 && edit.selectionStart == edit.selectionEnd &&
            edit.selectionStart != decimalPosition)
            return KeyVerdict::Refuse;
        return leadingSignBlocks(edit) ? KeyVerdict::Refuse : KeyVerdict::Pass;
    case NumericKey::Minus:
        if (!settings.allowNegative)
            return KeyVerdict::Refuse;
        // An empty text always takes the sign.
        if (edit.text.empty())
            return KeyVerdict::Pass;
        if (edit.selectionStart != 0)
            return KeyVerdict::Refuse;
        // A collapsed caret at 0 in front of a decimal character or a sign is refused; selecting
        // "-5" whole lets the minus replace it.
        if ((edit.text[0] == chars.decimal || edit.text[0] == chars.negative) && edit.selectionEnd == 0)
            return KeyVerdict::Refuse;
        return KeyVerdict::Pass;
    case NumericKey::Space:
        return KeyVerdict::Refuse;
    case NumericKey::Other:
        break;
    }
    // Other, and any value outside the enum, ends up here and is consumed silently.
    return KeyVerdict::Swallow;
}

int NumericRules::compare(std::string_view left, std::string_view right, bool ascending) const
{
    int s;
    // The parse follows digitsAfter: with it 0, "10" against "9" compares 10 with 9 and gives 1,
    // or -1 when descending.
    if (settings.digitsAfter == 0)
        s = sign(static_cast<long double>(leadingInteger(left)) - static_cast<long double>(leadingInteger(right)));
    else
        s = sign(static_cast<long double>(leadingDecimal(left)) - static_cast<long double>(leadingDecimal(right)));
    return ascending ? s : -s;
}

std::optional<std::u16string> NumericEditSession::end(bool accept, std::u16string_view text)
{
    // A second call gives nothing, even an accepting one.
    if (ended)
        return std::nullopt;
    ended = true;
    // A cancel, or an accept with no user change, still marks the session ended and gives no text.
    if (accept && modified)
        return std::u16string(text);
    return std::nullopt;
}

} // namespace Velmora::Shell
