#pragma once
// The program's main window: menus, the "Standard" toolbar, the status bar,
// the document windows as tabs, and the three docking panes (Filter View on
// the left, Output at the bottom, Message Details on the right). It holds
// the application's message log and carries the application-wide commands.
// Selecting a row in any document shows that element in Message Details.
#include <QMainWindow>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapters/GridLogger.h"
#include "document/TQRDoc.h"

class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace Velmora::Shell {

class FilterPane;
class GridPane;
class ShellApp;
class ShellDocument;

class MainFrame : public QMainWindow, public ITQRDocObserver {
    Q_OBJECT
public:
    explicit MainFrame(ShellApp& app);
    ~MainFrame() override;

    // Builds the bars and panes and restores the stored layout.
    bool create();

    void onElementSelected(TQRDocIterator it) override;
    // Message Details shows nothing when it shows an element of this document.
    void forgetDetailsOf(const TQRDoc& doc);

    // Saves the view settings, updates every document's views and Message Details.
    void refreshAllViews();

    // ---- Documents ----

    // Opens a log in a new window; an open one of the same path is brought to
    // the front instead, unless `reload` asks for it to be read anew (a file
    // just written). Null when the file could not be opened.
    ShellDocument* openDocumentFile(const std::string& path, bool reload = false);
    std::vector<ShellDocument*> documents() const;
    ShellDocument* activeDocument() const;
    void closeDocument(ShellDocument* document);

    // ---- Commands ----

    void onCommand(std::uint32_t id);
    // Checks, radio marks and enabled states of every command.
    void updateCommandStates();
    QAction* action(std::uint32_t id) const;

    void onFileOpen();
    void onFileOpenMultiple();
    void onFileOpenTxRxPair();
    void onApplicationLook(std::uint32_t id);
    void onViewResetWindowLayout();
    void onHelp();

    // ---- Parts ----

    ShellApp& app() { return shellApp; }
    const std::shared_ptr<GridLogger>& logger() const { return appLogger; }
    GridPane* detailsPane() const { return details; }
    GridPane* outputPane() const { return output; }
    FilterPane* filterPane() const { return filters; }
    QMdiArea* mdiArea() const { return mdi; }
    QToolBar* standardToolBar() const { return toolBar; }
    QDockWidget* dock(const char* title) const;
    // The status bar's line of the moment: it replaces the line before and
    // clears itself after the timeout, leaving the idle "Ready". "Ready" itself
    // ends the line at once.
    void setStatusText(const std::string& text);
    void clearStatusText();
    // The line shown, "Ready" when none.
    std::string statusText() const;
    void setStatusTimeout(int milliseconds) { statusTimeout = milliseconds; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* addCommand(QMenu* menu, std::uint32_t id, const QString& text, bool checkable = false);
    void createMenus();
    void createToolBar();
    void createStatusBar();
    bool createDockingWindows();
    bool createFilterPane();
    void onFiltersChanged();
    void onSubWindowActivated(QMdiSubWindow* window);
    // What follows the document in front whenever another one comes there:
    // Message Details shows its selected element, or nothing, and the line
    // of the moment before ends.
    void followFrontDocument();
    void showDetailsOf(ShellDocument* document);
    void showTitleOf(ShellDocument* document);
    void updateRecentFiles();
    void addRecentFile(const std::string& path);
    void saveWorkspace();
    void restoreWorkspace();
    void showWindowManager();
    // F6 and Shift+F6: the keyboard focus to the next or previous pane.
    void focusNextPane(bool forward);

    ShellApp& shellApp;
    std::shared_ptr<GridLogger> appLogger;
    GridPane* details = nullptr;
    GridPane* output = nullptr;
    FilterPane* filters = nullptr;
    QMdiArea* mdi = nullptr;
    QToolBar* toolBar = nullptr;
    QLabel* statusPane = nullptr;
    QMenu* recentMenu = nullptr;
    QMenu* windowMenu = nullptr;
    std::map<std::uint32_t, QAction*> actions;
    std::vector<std::unique_ptr<ShellDocument>> docs;
    std::map<ShellDocument*, QMdiSubWindow*> windows;
    QMdiSubWindow* lastActive = nullptr;
    // The document whose element Message Details shows, null when none.
    const TQRDoc* detailsDocument = nullptr;
    // The document in front when it was last followed.
    ShellDocument* frontDocument = nullptr;
    // How long a line of the moment shows, in milliseconds: long enough to
    // read a line that names two paths.
    int statusTimeout = 10000;
    bool resetPending = false;
    bool closing = false;
};

} // namespace Velmora::Shell
