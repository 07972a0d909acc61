#pragma once
// Keeps the most room of a small main window for its central widget (the
// document list): when the window is made smaller, the docked panes beside
// it, and those above and below it, give up room first, and they have their
// own sizes back once the window is large enough again. At usual sizes the
// layout stays as the user left it.
#include <QObject>
#include <QSize>

#include <vector>

class QDockWidget;
class QMainWindow;

namespace Velmora::Shell {

class DockRoom : public QObject {
public:
    // Watches the window and the panes it has docked now.
    explicit DockRoom(QMainWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The panes along one direction, one per dock area, and their sizes.
    struct Side {
        Qt::Orientation orientation;
        std::vector<QDockWidget*> panes;
        std::vector<int> own;     // as the user left them
        int ownList = 0;          // the list's size beside them
        std::vector<int> applied; // what was asked of the layout last
        std::vector<int> settled; // what the layout made of it
        bool shrunk = false;
    };

    std::vector<QDockWidget*> panesOf(Qt::Orientation orientation) const;
    std::vector<int> sizesOf(const Side& side) const;
    int listSize(Qt::Orientation orientation) const;
    void queue(bool windowResized);
    // The panes changed while the window kept its size (the user moved a
    // splitter, showed or hid a pane): those are their own sizes now.
    void remember(Side& side);
    // The window has a new size: shrinks the panes as far as the list needs,
    // or gives them their own sizes back.
    void fit(Side& side);

    QMainWindow* window;
    Side across {Qt::Horizontal, {}, {}, 0, {}, {}, false};
    Side upDown {Qt::Vertical, {}, {}, 0, {}, {}, false};
    QSize fittedSize;
    bool queued = false;
    bool fitWanted = false;
};

} // namespace Velmora::Shell
