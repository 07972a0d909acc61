#pragma once
// Where the program's own types meet Qt's: texts, colours and the private
// messages that panes post as queued events.
#include <QColor>
#include <QEvent>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

#include "grid/GridCellTraits.h"

namespace Velmora::Shell {

// UTF-8 where valid, other bytes as Windows-1252 characters.
QString toQString(std::string_view text);
// Back to the program's narrow texts (UTF-8).
std::string fromQString(const QString& text);

// 0x00BBGGRR, red in the low byte.
QColor toQColor(Colour colour);
Colour fromQColor(const QColor& colour);

// A private message on its way to a widget or object; any thread may post it.
class PostedMessage : public QEvent {
public:
    static QEvent::Type eventType();

    PostedMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
        : QEvent(eventType()), message(message), wParam(wParam), lParam(lParam)
    {
    }

    const std::uint32_t message;
    const std::uint64_t wParam;
    const std::int64_t lParam;
};

// Queues the message for the target's thread; the target takes it in event().
void postMessage(QObject* target, std::uint32_t message, std::uint64_t wParam = 0, std::int64_t lParam = 0);

} // namespace Velmora::Shell
