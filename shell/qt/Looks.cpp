#include "shell/qt/Looks.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace Velmora::Shell {

namespace {

struct LookColours {
    QColor window;
    QColor button;
    QColor highlight;
    QColor windowText;
    QColor alternateBase;
    QColor dark;
};

LookColours coloursOf(std::uint32_t look)
{
    switch (look) {
    case 213:
    case 215: // blue
        return {QColor(0xD6, 0xE4, 0xF5), QColor(0xE3, 0xEE, 0xFB), QColor(0x3A, 0x78, 0xC8), Qt::black,
                QColor(0xF1, 0xF6, 0xFD), QColor(0x8E, 0xA9, 0xD0)};
    case 216: // black
        return {QColor(0x53, 0x55, 0x59), QColor(0x6A, 0x6D, 0x72), QColor(0xE8, 0x8A, 0x2E), QColor(0xF2, 0xF2, 0xF2),
                QColor(0xF3, 0xF3, 0xF3), QColor(0x30, 0x31, 0x33)};
    case 218: // aqua
        return {QColor(0xD5, 0xE9, 0xEC), QColor(0xE2, 0xF1, 0xF3), QColor(0x2F, 0x93, 0xA8), Qt::black,
                QColor(0xEF, 0xF8, 0xF9), QColor(0x86, 0xB5, 0xBD)};
    case 210:
    case 212: // the plain system look
        return {QColor(0xEF, 0xEF, 0xEF), QColor(0xEF, 0xEF, 0xEF), QColor(0x30, 0x8C, 0xC6), Qt::black,
                QColor(0xF7, 0xF7, 0xF7), QColor(0xA0, 0xA0, 0xA0)};
    default: // silver, and the looks nearest it
        return {QColor(0xE6, 0xE9, 0xED), QColor(0xF0, 0xF2, 0xF5), QColor(0x52, 0x7F, 0xB4), Qt::black,
                QColor(0xF4, 0xF6, 0xF8), QColor(0x9A, 0xA3, 0xAE)};
    }
}

} // namespace

QPalette lookPalette(std::uint32_t look)
{
    const LookColours c = coloursOf(look);
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.windowText);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.windowText);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, c.alternateBase);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, c.dark);
    p.setColor(QPalette::Dark, c.dark.darker(120));
    p.setColor(QPalette::Light, c.button.lighter(110));
    p.setColor(QPalette::Midlight, c.button.darker(104));
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.windowText == Qt::black ? QColor(0x90, 0x90, 0x90)
                                                                                   : QColor(0xA8, 0xA8, 0xA8));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0x90));
    return p;
}

namespace {

// The one style of every look. A tree's expand arrows are drawn in the
// colour of the items' text beside them, on the items' background: the
// style's own choice, the window text colour, is light in the black look and
// all but vanishes on the light background of a tree.
class LookStyle : public QProxyStyle {
public:
    LookStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorBranch && option) {
            // Only the plain part of the option is copied: it must not claim to be more.
            QStyleOption branch(*option);
            branch.type = QStyleOption::SO_Default;
            branch.version = QStyleOption::Version;
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                branch.palette.setColor(group, QPalette::WindowText, option->palette.color(group, QPalette::Text));
            QProxyStyle::drawPrimitive(element, &branch, painter, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

void applyLook(std::uint32_t look)
{
    if (!dynamic_cast<LookStyle*>(QApplication::style()))
        QApplication::setStyle(new LookStyle);
    QApplication::setPalette(lookPalette(look));
}

} // namespace Velmora::Shell
