/*
 * Converts texts and 0x00BBGGRR colours between the program's types and Qt's, and posts private
 * messages as queued events of a single event type registered for the whole program.
 */
#include "shell/qt/QtBridge.h"

#include <QCoreApplication>

#include "shell/Text.h"

namespace Velmora::Shell {

QString toQString(std::string_view text)
{
    const std::u16string wide = narrowToUtf16(text);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string fromQString(const QString& text) { return text.toUtf8().toStdString(); }

// For example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33; fromQColor packs them back the
// same way.
QColor toQColor(Colour colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

Colour fromQColor(const QColor& colour)
{
    return Colour(colour.red()) | (Colour(colour.green()) << 8) | (Colour(colour.blue()) << 16);
}

QEvent::Type PostedMessage::eventType()
{
    // Registered on the first call only, so every PostedMessage carries this one type.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void postMessage(QObject* target, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    if (target)
        QCoreApplication::postEvent(target, new PostedMessage(message, wParam, lParam));
}

} // namespace Velmora::Shell
