#pragma once
// The edit box of a numeric column: keys go through the numeric rules; the
// edit ends once, by Enter, Escape, Tab, the mouse wheel or the loss of
// focus, with a text only when the user changed it.
#include <QLineEdit>
#include <QLocale>

#include <optional>

#include "shell/NumericEdit.h"

namespace Velmora::Shell {

// The decimal character and negative sign of the locale (the user's unless a
// default was set), put in place for every numeric editor; returns them.
NumericLocaleChars initNumericLocaleChars(const QLocale& locale = QLocale());

class NumericEditor : public QLineEdit {
    Q_OBJECT
public:
    NumericEditor(const NumericColumnSettings& settings, const NumericLocaleChars& chars, QWidget* parent);

    // The cell's text, selected; not a change by the user.
    void startWith(const QString& text);
    // The text to write, once the edit ended with one.
    const std::optional<QString>& result() const { return accepted; }
    bool isEnded() const { return session.isEnded(); }

    static NumericKey classify(const QKeyEvent& event);

signals:
    // The edit ended; `returnFocus` when the list is to take the focus back.
    void finished(bool returnFocus);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void end(bool accept, bool returnFocus = false);

    NumericRules rules;
    NumericEditSession session;
    std::optional<QString> accepted;
};

} // namespace Velmora::Shell
