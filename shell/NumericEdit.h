#pragma once
// The rules of the numeric cell editor: which keys it lets through, how many
// digits it takes on either side of the decimal character, how a numeric
// column is configured from its metadata, and how its texts sort. The editor
// widget (shell/qt/NumericEditor.h) only maps keys and applies the verdicts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Velmora::Shell {

// The user's decimal character and negative sign, read once at start-up.
struct NumericLocaleChars {
    char16_t decimal = u'.';
    char16_t negative = u'-';
};

// The first character of each locale text replaces the default when the text
// was read and that character is ASCII.
NumericLocaleChars numericLocaleCharsFrom(std::optional<std::u16string_view> decimal,
                                          std::optional<std::u16string_view> negative);
// The process-wide pair; '.' and '-' until start-up sets it.
const NumericLocaleChars& numericLocaleChars();
void setNumericLocaleChars(const NumericLocaleChars& chars);

// A numeric column's settings.
struct NumericColumnSettings {
    // Window style of the editor: border, selection kept when unfocused,
    // horizontal scrolling.
    std::uint32_t editStyle = 0x800180;
    // Most characters the editor takes; -1 no limit set, 0 the most the edit
    // box allows.
    int textLimit = -1;
    bool allowNegative = true;
    // Limit on the characters before the decimal character (the sign counts).
    std::uint32_t digitsBefore = 0;
    // Limit on the digits after it; 0 also forbids the decimal character and
    // switches every digit limit off.
    std::uint32_t digitsAfter = 0;
};

// Reads a column's metadata: empty keeps the defaults; otherwise a JSON
// object whose members "text_limit", "allow_negative_values",
// "num_of_digits_after_decimal" and "num_of_digits_before_decimal" are read
// in that order, a missing one as 0 or false. Text that is not JSON, not an
// object, or a member of the wrong type ends the reading there; what was read
// before stays.
NumericColumnSettings numericSettingsFromMetaData(const std::string& metaData);

// The keys the editor tells apart.
enum class NumericKey {
    Digit,         // 0-9 on the main keys or the keypad
    Decimal,       // the period key or the keypad decimal key
    Minus,         // the minus key or the keypad subtract key
    Space,
    Tab,
    Enter,
    Escape,
    CopyPasteCut,  // Ctrl+C, Ctrl+V, Ctrl+X
    Editing,       // backspace, delete, insert, navigation and function keys
    Other,         // letters, other punctuation, keypad * + /, Ctrl+letters
};

enum class KeyVerdict {
    Pass,       // the edit box gets the key
    Refuse,     // consumed after a warning beep
    Swallow,    // consumed silently
    EndAccept,  // the edit ends and keeps the new text
    EndCancel,  // the edit ends without a text
    ReturnFocus // the list takes the focus back, which ends the edit with acceptance
};

// The text and selection of the edit box, in UTF-16 code units.
struct NumericEditText {
    std::u16string_view text;
    int selectionStart = 0;
    int selectionEnd = 0;
};

class NumericRules {
public:
    NumericRules(const NumericColumnSettings& settings, const NumericLocaleChars& chars)
        : settings(settings), chars(chars)
    {
    }

    KeyVerdict filterKey(NumericKey key, const NumericEditText& edit) const;
    // Whether one digit typed over the selection keeps within the digit limits.
    bool allowsInsert(std::u16string_view text, int selectionStart, int selectionEnd, int decimalPosition) const;
    // Sort compare of two cell texts: as whole numbers (leading digits, like
    // atol) when no decimals are allowed, else as decimals (like atof);
    // negative, 0 or positive, reversed when descending.
    int compare(std::string_view left, std::string_view right, bool ascending) const;

private:
    bool leadingSignBlocks(const NumericEditText& edit) const;

    NumericColumnSettings settings;
    NumericLocaleChars chars;
};

// One edit's life: ended once, by whichever of Enter, Escape, Tab, the wheel
// or the loss of focus comes first; a text only when the user changed it.
class NumericEditSession {
public:
    // The user changed the text (not the initial fill).
    void userChanged() { modified = true; }
    bool isEnded() const { return ended; }
    bool isModified() const { return modified; }
    // The first call ends the edit: the text when accepted and changed,
    // nothing otherwise; later calls give nothing.
    std::optional<std::u16string> end(bool accept, std::u16string_view text);

private:
    bool ended = false;
    bool modified = false;
};

} // namespace Velmora::Shell
