/*
 * The edit box of a numeric column, built on QLineEdit. Each key press is sorted by classify into
 * a NumericKey, and NumericRules judges it against the current text and selection. The verdict
 * passes the key to QLineEdit, beeps, drops it, or ends the edit. All endings go through end,
 * which asks NumericEditSession for the text to keep and emits finished only the first time. Edits
 * typed by the user mark the session as changed; startWith does not.
 */
#include "shell/qt/NumericEditor.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include "shell/Ports.h"

namespace Velmora::Shell {

// Reads the locale's characters as UTF-16, builds the pair through numericLocaleCharsFrom,
// installs it with setNumericLocaleChars and returns the same pair.
NumericLocaleChars initNumericLocaleChars(const QLocale& locale)
{
    const std::u16string decimal = locale.decimalPoint().toStdU16String();
    const std::u16string negative = locale.negativeSign().toStdU16String();
    const NumericLocaleChars chars = numericLocaleCharsFrom(decimal, negative);
    setNumericLocaleChars(chars);
    return chars;
}

NumericEditor::NumericEditor(const NumericColumnSettings& settings, const NumericLocaleChars& chars, QWidget* parent)
    : QLineEdit(parent), rules(settings, chars)
{
    setFrame(true);
    // A limit of zero or less leaves QLineEdit's default length.
    if (settings.textLimit > 0)
        setMaxLength(settings.textLimit);
    // textEdited fires only for changes made by the user, not for setText, so the text put in by
    // startWith is not counted as a change.
    connect(this, &QLineEdit::textEdited, this, [this] { session.userChanged(); });
}

void NumericEditor::startWith(const QString& text)
{
    setText(text);
    selectAll();
}

NumericKey NumericEditor::classify(const QKeyEvent& event)
{
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    // Ctrl+C, Ctrl+V and Ctrl+X count as clipboard keys, and any other Ctrl+letter as Other. Ctrl
    // with a digit falls through and counts as a digit.
    if (event.modifiers() & Qt::ControlModifier) {
        if (key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X)
            return NumericKey::CopyPasteCut;
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return NumericKey::Other;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return NumericKey::Digit;
    switch (key) {
    case Qt::Key_Period: return NumericKey::Decimal;
    // Only the keypad comma counts as a decimal key; a comma on the main keyboard is Other.
    case Qt::Key_Comma: return keypad ? NumericKey::Decimal : NumericKey::Other;
    case Qt::Key_Minus: return NumericKey::Minus;
    case Qt::Key_Space: return NumericKey::Space;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return NumericKey::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return NumericKey::Enter;
    case Qt::Key_Escape: return NumericKey::Escape;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Menu:
        return NumericKey::Editing;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return NumericKey::Editing;
    return NumericKey::Other;
}

void NumericEditor::keyPressEvent(QKeyEvent* event)
{
    const std::u16string text = this->text().toStdU16String();
    // With a selection the range is the selection; without one it is empty at the cursor. For
    // example, a cursor at 3 gives {text, 3, 3}.
    const NumericEditText edit {text, selectionStart() >= 0 ? selectionStart() : cursorPosition(),
                                selectionStart() >= 0 ? selectionEnd() : cursorPosition()};
    switch (rules.filterKey(classify(*event), edit)) {
    case KeyVerdict::Pass:
        QLineEdit::keyPressEvent(event);
        return;
    case KeyVerdict::Refuse:
        ports().beep->beep();
        break;
    case KeyVerdict::Swallow:
        break;
    case KeyVerdict::EndAccept:
        end(true);
        break;
    case KeyVerdict::EndCancel:
        end(false);
        break;
    case KeyVerdict::ReturnFocus:
        end(true, true);
        break;
    }
    // Every verdict except Pass consumes the key, so Enter, Escape and Tab never reach the parent.
    event->accept();
}

void NumericEditor::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    end(true);
}

void NumericEditor::wheelEvent(QWheelEvent* event)
{
    end(true);
    // Ignoring the wheel event lets it go on to the parent, so the list can scroll once the edit
    // has ended.
    event->ignore();
}

void NumericEditor::end(bool accept, bool returnFocus)
{
    // Only the first ending counts, so a loss of focus after Enter or Escape neither changes the
    // result nor emits finished again.
    if (session.isEnded())
        return;
    const std::u16string text = this->text().toStdU16String();
    if (auto t = session.end(accept, text))
        accepted = QString::fromStdU16String(*t);
    emit finished(returnFocus);
}

} // namespace Velmora::Shell
