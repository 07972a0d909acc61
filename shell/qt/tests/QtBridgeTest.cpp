/*
 * Tests the Qt bridge: narrow strings and packed colour integers converted to and from Qt types,
 * and messages posted from a worker thread to an object on the test thread.
 */
#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/qt/QtBridge.h"

using namespace Velmora::Shell;

TEST(QtBridge, NarrowTextsAndColours)
{
    EXPECT_EQ(toQString("21.5 \xB0" "C"), QString::fromUtf8("21.5 \xC2\xB0" "C"));
    EXPECT_EQ(toQString("a \xE2\x80\x94 b"), QString::fromUtf8("a \xE2\x80\x94 b"));
    // UTF-8 input passes through unchanged, but a lone byte that is not valid UTF-8 is read as a
    // single-byte code page and widened.
    EXPECT_EQ(toQString("Command \x97 Group"), QString::fromUtf8("Command \xE2\x80\x94 Group"));
    EXPECT_EQ(fromQString(QString::fromUtf8("12 \xC2\xB0")), "12 \xC2\xB0");

    // Red in the low byte.
    EXPECT_EQ(toQColor(0x0000FF), QColor(255, 0, 0));
    // 0xD30094 splits into red 0x94, green 0x00 and blue 0xD3; fromQColor packs these back the
    // same way.
    EXPECT_EQ(toQColor(0xD30094), QColor(0x94, 0x00, 0xD3));
    EXPECT_EQ(fromQColor(QColor(0xCC, 0xFF, 0xCC)), 0xCCFFCCu);
}

namespace {
class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == PostedMessage::eventType()) {
            auto* m = static_cast<PostedMessage*>(e);
            got.push_back({m->message, m->wParam, m->lParam});
            return true;
        }
        return QObject::event(e);
    }
    struct Got {
        std::uint32_t message;
        std::uint64_t wParam;
        std::int64_t lParam;
        bool operator==(const Got&) const = default;
    };
    std::vector<Got> got;
};
} // namespace

TEST(QtBridge, MessagesPostedFromAnotherThreadArriveInOrderOnTheUiThread)
{
    Receiver r;
    std::thread t([&r] {
        postMessage(&r, 0x5F4);
        postMessage(&r, 0x5FD, 7, -1);
    });
    t.join();
    // Posting only queues the events, so nothing arrives until this thread runs its event loop.
    EXPECT_TRUE(r.got.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(r.got, (std::vector<Receiver::Got> {{0x5F4, 0, 0}, {0x5FD, 7, -1}}));
    // The test passes only if posting to a null receiver returns without crashing.
    postMessage(nullptr, 0x5F4);
}
