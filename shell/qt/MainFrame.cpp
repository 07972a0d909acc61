/*
 * The application's main window: it builds the menus, toolbar, status bar and the Filter View,
 * Message Details and Output panes around a tabbed area of document windows, then restores the
 * saved layout. It owns the open documents in docs and maps each to its window in windows. Every
 * action calls onCommand, which dispatches and then runs updateCommandStates to bring checks and
 * enabled states back in line with the application state. Documents open through openDocumentFile
 * and close only through closeDocument, which DocumentWindow queues; the Message Details pane
 * follows the front document through followFrontDocument and showDetailsOf, with detailsDocument
 * recording whose element it shows. create must run once after construction, and the closing flag
 * makes closeDocument skip activation and status work while the window shuts down.
 */
#include "shell/qt/MainFrame.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "adapters/ElementGridFactory.h"
#include "grid/Grid.h"
#include "grid/GridTable.h"
#include "platform/Files.h"
#include "protocol/n2k/UnitPreferences.h"
#include "shell/Commands.h"
#include "shell/CompositeLogic.h"
#include "shell/FileCommands.h"
#include "shell/Messages.h"
#include "shell/OutcomeText.h"
#include "shell/TxRxPairLogic.h"
#include "shell/qt/DockRoom.h"
#include "shell/qt/DocumentView.h"
#include "shell/qt/FilterPane.h"
#include "shell/qt/GridPane.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/Looks.h"
#include "shell/qt/ProgressDlg.h"
#include "shell/qt/QtBridge.h"
#include "shell/qt/ShellApp.h"
#include "shell/qt/ShellDocument.h"

namespace Velmora::Shell {

namespace {

// Handed unchanged to FileDialogRequest::filter in onFileOpen.
constexpr char kOpenFilter[] = "Velmora TQR Files (*.tqr;*.txt;*.log)|*.tqr;*.txt;*.log|All Files (*.*)|*.*||";
constexpr char kDetailsTitle[] = "Message Details";
constexpr char kOutputTitle[] = "Output";
constexpr char kFilterTitle[] = "Filter View";
constexpr char kIdleStatus[] = "Ready";
// Keys under kWorkspaceSection; kStateVersion goes to both saveState and restoreState, so a state
// saved under another version number is refused by restoreState and the default layout stays.
constexpr char kGeometryKey[] = "Geometry";
constexpr char kStateKey[] = "State";
constexpr int kStateVersion = 1;

// An icon from the Qt resources, e.g. icon("open") reads ":/icons/open.svg".
QIcon icon(const char* name) { return QIcon(QString(":/icons/") + name + ".svg"); }

MessageAnswer ask(const std::string& question)
{
    return ports().messageBox->show(question, MessageIcon::Question, MessageButtons::YesNo);
}

void tell(const std::string& text, MessageIcon icon)
{
    ports().messageBox->show(text, icon, MessageButtons::Ok);
}

// The non-throwing overload of equivalent returns false and sets ec when either path is missing,
// so a document whose file has since gone still matches its own path string.
bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec))
        return true;
    return a == b;
}

// The buffer holds the format, the text and a terminator; with a format holding one "%s" the
// output is two characters shorter than that, so snprintf never cuts it.
std::string formatted(const char* format, const std::string& text)
{
    std::vector<char> out(std::char_traits<char>::length(format) + text.size() + 1);
    std::snprintf(out.data(), out.size(), format, text.c_str());
    return out.data();
}

// What Message Details shows when it shows no element: a fields table
// without columns or rows, and no title.
GridPtr emptyDetails()
{
    // A table that reports zero rows and answers every cell query with nothing, so the pane draws
    // an empty grid.
    class Fields : public GridTable {
    public:
        Fields() : GridTable("fields", "", false) { setRowCount(0); }
        bool cellTraits(std::uint64_t, const std::string&, GridCellTraits&) override { return false; }
        std::string cellText(std::uint64_t, const std::string&) override { return {}; }
    };
    auto grid = std::make_shared<Grid>("empty");
    grid->addTable(std::make_shared<Fields>());
    return grid;
}

// A document's window: closing it closes the document through the main
// window, after the close event has been handled.
class DocumentWindow : public QMdiSubWindow {
public:
    DocumentWindow(MainFrame& frame, ShellDocument* document) : frame(frame), document(document)
    {
        // The window is destroyed only by closeDocument's delete; the windows map keeps its
        // pointer until then.
        setAttribute(Qt::WA_DeleteOnClose, false);
        // The window menu's keys (Ctrl+W among them) belong to the main
        // window's commands; bound here as well, they would clash and do nothing.
        if (QMenu* menu = systemMenu())
            for (QAction* a : menu->actions())
                a->setShortcuts({});
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The event is ignored so the window stays; closeDocument deletes this window, so it runs
        // queued, after the handler has returned, and the lambda captures the frame and document
        // rather than this.
        event->ignore();
        QMetaObject::invokeMethod(&frame, [f = &frame, d = document] { f->closeDocument(d); }, Qt::QueuedConnection);
    }

private:
    MainFrame& frame;
    ShellDocument* document;
};

// The document tabs show the start of their names: many documents narrow
// the tabs down to about a dozen characters, the start and the end of the
// name (logs of one trip often differ only at the end); beyond that the bar
// scrolls, and a tab the scroll leaves cut at the left, showing only the end
// of its name, is brought in whole.
class TabNameStarts : public QObject {
public:
    explicit TabNameStarts(QTabBar* tabs) : QObject(tabs), tabs(tabs)
    {
        // Middle eliding keeps both the start and the end of a long name.
        tabs->setElideMode(Qt::ElideMiddle);
        // Room for a dozen characters beside the tab's icon, its close
        // button and the margins and gaps between them.
        const QStyle* style = tabs->style();
        // E.g. average character width 7, icon 16, close indicator 16 and tab spacing 12 give 84 +
        // 16 + 16 + 12 + 16 = 144 pixels as each tab's least width.
        const int least = tabs->fontMetrics().averageCharWidth() * 12 + tabs->iconSize().width() +
                          style->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, tabs) +
                          style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs) + 16;
        tabs->setStyleSheet(QString("QTabBar::tab { min-width: %1px; }").arg(least));
        // The bar scrolls when a tab comes to the front and when it lays its
        // tabs out again; either way it paints what it shows then.
        connect(tabs, &QTabBar::currentChanged, this, [this] { queueCheck(); });
        tabs->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Paint and resize events are frequent; queueCheck folds them into one pending check. The
        // event is never consumed.
        if (event->type() == QEvent::Paint || event->type() == QEvent::Resize)
            queueCheck();
        return false;
    }

private:
    void queueCheck()
    {
        // One check at a time; a click on the scroll button repaints the bar, which queues the
        // next check, so scrolling repeats until no tab is cut or the front tab would leave view.
        if (checkQueued)
            return;
        checkQueued = true;
        QMetaObject::invokeMethod(this, [this] { bringInCutTab(); }, Qt::QueuedConnection);
    }

    void bringInCutTab()
    {
        checkQueued = false;
        // The scroll buttons show while the tabs do not fit; the one further
        // left scrolls the tab cut at the left into view, its start at the
        // edge (after the mark the bar draws where tabs go on).
        QToolButton* back = nullptr;
        // right becomes the left edge of the leftmost visible scroll button, the end of the area
        // where tabs show.
        int right = tabs->width();
        for (QToolButton* b : tabs->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            if (!b->isVisible())
                continue;
            right = std::min(right, b->x());
            if (!back || b->x() < back->x())
                back = b;
        }
        // Nothing to do when no scroll button shows, when the leftmost one is disabled (the bar is
        // already at its start), or when it lies in the left half of the bar, i.e. the buttons are
        // not grouped at its right end.
        if (!back || !back->isEnabled() || back->x() < tabs->width() / 2)
            return;
        QStyleOptionTab option;
        option.initFrom(tabs);
        option.shape = tabs->shape();
        // left is the first pixel after the mark drawn where tabs go on to the left.
        const int left = tabs->style()->subElementRect(QStyle::SE_TabBarTearIndicatorLeft, &option, tabs).right() + 1;
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect tab = tabs->tabRect(i);
            // Only the tab that starts before left and ends at or after it is cut at the left
            // edge.
            if (tab.left() >= left || tab.right() < left)
                continue;
            // Not when that would take the start of the front tab's name out of view.
            const QRect current = tabs->tabRect(tabs->currentIndex());
            // The front tab moves right by about the hidden part of the cut tab; the click is made
            // only if its first third still ends before right. E.g. left 20, cut tab at -30 (shift
            // 50), front tab at 400 and 150 wide: 400 + 50 + 50 = 500, so with right at 520 the
            // bar scrolls.
            if (current.left() + (left - tab.left()) + current.width() / 3 <= right)
                back->click();
            // At most one tab can straddle left, so the search ends here whether or not the bar
            // scrolled.
            return;
        }
    }

    QTabBar* tabs;
    bool checkQueued = false;
};

// The main window as Open Multiple and Open Tx/Rx Pair see it, with the
// progress dialog while one is up.
class FrameForOpenLogs : public IOpenLogsWindow {
public:
    // Made on the stack for a single Open Multiple or Open Tx/Rx Pair run and dropped when it
    // ends.
    explicit FrameForOpenLogs(MainFrame& frame) : frame(frame) {}

    bool openLog(const std::string& path, bool reload) override
    {
        // A null document means the open failed; reload is passed through so an open file is
        // closed and read again.
        return frame.openDocumentFile(path, reload) != nullptr;
    }
    void setStatus(const std::string& line) override { frame.setStatusText(line); }
    void bringToFront() override
    {
        frame.activateWindow();
        frame.raise();
    }
    void startProgress(const std::string& text) override
    {
        // A new start replaces any dialog still up; without one, showProgress does nothing and
        // progressCancelled answers false.
        progress = std::make_unique<ExportProgressDlg>(&frame);
        progress->start(text);
    }
    void showProgress(std::uint64_t done, std::uint64_t total, const char* format) override
    {
        if (progress)
            progress->setProgress(done, total, format);
    }
    bool progressCancelled() override { return progress && progress->cancelled; }
    void endProgress() override { progress.reset(); }

private:
    MainFrame& frame;
    std::unique_ptr<ExportProgressDlg> progress;
};

} // namespace

// The two panes are made without a parent; they are placed in their docks by createDockingWindows.
// The look is read from settings here and applied by create.
MainFrame::MainFrame(ShellApp& app)
    : shellApp(app), appLogger(std::make_shared<GridLogger>(true)),
      details(new GridPane("Properties", 129, {})), output(new GridPane("Output", 129, {}))
{
    setObjectName("MainFrame");
    setWindowTitle(kApplicationTitle);
    setWindowIcon(icon("velmora"));
    shellApp.state().look = readApplicationLook(*ports().settings);
    details->setFont(90, "Segoe UI");
    output->setFont(90, "Segoe UI");
    setAcceptDrops(true);
    resize(1280, 800);
}

// The loop always closes the last document, so each erase leaves the earlier ones in place;
// closing keeps closeDocument from activating other windows on the way.
MainFrame::~MainFrame()
{
    closing = true;
    while (!docs.empty())
        closeDocument(docs.back().get());
    // The output pane stops observing the logger it was added to in createDockingWindows.
    appLogger->removeObserver(output);
}

// Order matters: the look comes first so palette() already holds its colours for the area's
// background; menus before the toolbar, which reuses the FileOpen, Help and UserUnits actions they
// create; docks and toolbar exist before restoreWorkspace, which matches them by object name;
// loadCustomState precedes reading jxcDisplayLevel.
bool MainFrame::create()
{
    onApplicationLook(shellApp.state().look);
    mdi = new QMdiArea(this);
    mdi->setObjectName("MdiArea");
    mdi->setViewMode(QMdiArea::TabbedView);
    mdi->setTabsClosable(true);
    mdi->setTabsMovable(true);
    mdi->setDocumentMode(true);
    mdi->setTabShape(QTabWidget::Rounded);
    // The helper is parented to the tab bar and is deleted with it.
    if (QTabBar* tabs = mdi->findChild<QTabBar*>())
        new TabNameStarts(tabs);
    // The same background formula as onApplicationLook, which sets it again on every later look
    // change.
    mdi->setBackground(palette().color(QPalette::Mid).lighter(125));
    setCentralWidget(mdi);
    connect(mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) { onSubWindowActivated(w); });

    createMenus();
    createToolBar();
    createStatusBar();
    if (!createDockingWindows())
        return false;
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    // In a small window the panes give room to the list first.
    new DockRoom(this);

    shellApp.loadCustomState();
    restoreWorkspace();
    details->setDisplayLevel(shellApp.state().jxcDisplayLevel);
    updateCommandStates();
    return true;
}

// ---- Bars and panes ----

QAction* MainFrame::addCommand(QMenu* menu, std::uint32_t id, const QString& text, bool checkable)
{
    // One action per command id: a second call for an id reuses the first action, keeping its text
    // and checkability, and only adds it to another menu. A null menu makes an action shown in no
    // menu, as the toolbar and hidden commands use.
    QAction* a = nullptr;
    auto it = actions.find(id);
    if (it != actions.end()) {
        a = it->second;
    } else {
        a = new QAction(text, this);
        a->setData(id);
        a->setCheckable(checkable);
        a->setStatusTip(toQString(commandPrompt(id)));
        // With no tooltip of its own, the tooltip is the action's text.
        a->setToolTip(toQString(commandTooltip(id).empty() ? fromQString(text).c_str() : commandTooltip(id)));
        connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
        actions[id] = a;
    }
    if (menu)
        menu->addAction(a);
    return a;
}

QAction* MainFrame::action(std::uint32_t id) const
{
    auto it = actions.find(id);
    // Null for an id never passed to addCommand; callers here use the result directly, so their
    // ids must be made first.
    return it == actions.end() ? nullptr : it->second;
}

void MainFrame::createMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("MenuBar");

    QMenu* file = bar->addMenu("&File");
    addCommand(file, Cmd::FileOpen, "&Open")->setShortcut(QKeySequence::Open);
    action(Cmd::FileOpen)->setIcon(icon("open"));
    addCommand(file, Cmd::OpenMultiple, "Open &Multiple")->setIcon(icon("multiple"));
    addCommand(file, Cmd::OpenTxRxPair, "Open Tx/Rx &Pair")->setIcon(icon("merge"));
    file->addSeparator();
    addCommand(file, Cmd::Summary, "Summary")->setIcon(icon("summary"));
    addCommand(file, Cmd::Export, "Export")->setIcon(icon("export"));
    file->addSeparator();
    // Ctrl+W as users expect it (some desktops give Close only Ctrl+F4), and
    // Ctrl+F4, the key of document windows.
    addCommand(file, Cmd::FileClose, "&Close")
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)});
    file->addSeparator();
    recentMenu = file->addMenu("Recent &Files");
    file->addSeparator();
    addCommand(file, Cmd::AppExit, "E&xit");
    // File New makes no document; Save writes CSV for a ".csv" document only.
    addAction(addCommand(nullptr, Cmd::FileNew, "New"));
    action(Cmd::FileNew)->setShortcut(QKeySequence::New);
    addAction(addCommand(nullptr, Cmd::FileSave, "Save"));
    action(Cmd::FileSave)->setShortcut(QKeySequence::Save);
    updateRecentFiles();

    QMenu* view = bar->addMenu("&View");
    QMenu* bars = view->addMenu("&Toolbars and Docking Windows");
    // Rebuilt each time the submenu opens; the actions moved over are the docks' and toolbar's own
    // toggle actions, so they outlive the temporary menu deleted afterwards.
    connect(bars, &QMenu::aboutToShow, this, [this, bars] {
        bars->clear();
        if (QMenu* panes = createPopupMenu()) {
            bars->addActions(panes->actions());
            panes->deleteLater();
        }
    });
    addCommand(view, Cmd::ViewStatusBar, "&Status Bar", true);
    view->addSeparator();
    addCommand(view, Cmd::ShowFastPacketFrames, "Show Fast Packet frames", true);
    addCommand(view, Cmd::ShowReassembledFastPackets, "Show reassembled fast packets", true);
    addCommand(view, Cmd::HideTx, "Hide Tx Messages", true);
    addCommand(view, Cmd::HideRx, "Hide Rx Messages", true);
    addCommand(view, Cmd::ShowTimestamps, "Show TQR Timestamps", true);
    view->addSeparator();
    QMenu* looks = view->addMenu("&Application Look");
    auto* lookGroup = new QActionGroup(this);
    // A look with empty menu text still gets an action, in the group but in no menu, so onCommand
    // and updateCommandStates treat it like the others.
    for (const LookCommand& look : kLookCommands) {
        QAction* a = addCommand(*look.menuText ? looks : nullptr, look.command, look.menuText, true);
        lookGroup->addAction(a);
    }
    view->addSeparator();
    addCommand(view, Cmd::ResetWindowLayout, "Reset Window Layout");

    QMenu* units = bar->addMenu("&Units");
    addCommand(units, Cmd::UserUnits, "Show &User Units", true)->setIcon(icon("units"));
    // The menu shows the check mark; the picture is the toolbar's.
    action(Cmd::UserUnits)->setIconVisibleInMenu(false);
    addCommand(units, Cmd::HexAddresses, "Show Addresses as &Hex", true);
    units->addSeparator();
    QMenu* submenu = nullptr;
    QActionGroup* choices = nullptr;
    std::string current;
    // A submenu starts whenever a row's submenu text differs from the row before, so rows of one
    // submenu must be adjacent; each submenu's group makes its choices exclusive.
    for (const UnitCommand& row : kUnitCommands) {
        if (row.submenu != current) {
            current = row.submenu;
            submenu = units->addMenu(row.submenu);
            // One unit of several: radio marks.
            choices = new QActionGroup(submenu);
        }
        choices->addAction(addCommand(submenu, row.command, row.text, true));
    }

    QMenu* tools = bar->addMenu("&Tools");
    addCommand(tools, Cmd::Playback, "&Playback...")->setIcon(icon("playback"));

    windowMenu = bar->addMenu("&Window");
    addCommand(windowMenu, Cmd::WindowManager, "&Windows...");

    QMenu* help = bar->addMenu("&Help");
    addCommand(help, Cmd::Help, "Help")->setShortcut(QKeySequence::HelpContents);
    action(Cmd::Help)->setIcon(icon("help"));
    addCommand(help, Cmd::AppAbout, QString("&About ") + kApplicationTitle + "...");

    // findChildren is recursive, so submenus refresh their check marks too before they show.
    for (QMenu* menu : bar->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, [this] { updateCommandStates(); });

    auto* nextPane = new QAction("Next Pane", this);
    nextPane->setShortcut(Qt::Key_F6);
    connect(nextPane, &QAction::triggered, this, [this] { focusNextPane(true); });
    addAction(nextPane);
    auto* previousPane = new QAction("Previous Pane", this);
    previousPane->setShortcut(Qt::SHIFT | Qt::Key_F6);
    connect(previousPane, &QAction::triggered, this, [this] { focusNextPane(false); });
    addAction(previousPane);
}

// The panes in the order F6 visits them: left to right, then the bottom.
void MainFrame::focusNextPane(bool forward)
{
    struct Pane {
        QWidget* area;   // focus inside it means the pane has it
        QWidget* target; // what takes the focus
    };
    // Built on each call, so hidden docks and the absence of a document leave their pane out of
    // the cycle.
    std::vector<Pane> panes;
    auto addDock = [&](const char* title, QWidget* target) {
        QDockWidget* d = dock(title);
        if (d && d->isVisible())
            panes.push_back({d, target});
    };
    addDock(kFilterTitle, filters->tree());
    if (ShellDocument* document = activeDocument(); document && document->view())
        panes.push_back({mdi, document->view()});
    addDock(kDetailsTitle, details->fieldsList());
    addDock(kOutputTitle, output->fieldsList());
    if (panes.empty())
        return;
    QWidget* focus = QApplication::focusWidget();
    int at = -1;
    // With nothing focused in any pane, the first pane takes the focus; otherwise the index wraps.
    // E.g. with four panes, focus in the filter tree (0) and Shift+F6: (0 + 3) % 4 = 3, the Output
    // pane.
    for (size_t i = 0; i < panes.size(); ++i)
        if (focus && (focus == panes[i].area || panes[i].area->isAncestorOf(focus)))
            at = static_cast<int>(i);
    const int n = static_cast<int>(panes.size());
    const int next = at < 0 ? 0 : (at + (forward ? 1 : n - 1)) % n;
    QWidget* target = panes[static_cast<size_t>(next)].target;
    // Activating the target's window lets a pane in a floating dock, a window of its own, take the
    // keyboard.
    target->activateWindow();
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void MainFrame::createToolBar()
{
    // The object name is what saveState and restoreState store and match the toolbar by.
    toolBar = addToolBar("Standard");
    toolBar->setObjectName("Standard");
    toolBar->setIconSize(QSize(16, 16));
    toolBar->addAction(action(Cmd::FileOpen));
    toolBar->addAction(action(Cmd::Help));
    toolBar->addSeparator();
    // These two exist only on the toolbar; updateCommandStates checks exactly one of them from
    // jxcDisplayLevel.
    QAction* jxc = addCommand(nullptr, Cmd::JxcFields, "Velmora JXC", true);
    jxc->setIcon(icon("jxc"));
    QAction* outer = addCommand(nullptr, Cmd::OuterWrapper, "Outer wrapper", true);
    outer->setIcon(icon("wrapper"));
    toolBar->addAction(jxc);
    toolBar->addAction(outer);
    toolBar->addAction(action(Cmd::UserUnits));
}

void MainFrame::createStatusBar()
{
    // The idle text; the lines of the moment show over it.
    statusPane = new QLabel(kIdleStatus, this);
    statusPane->setObjectName("StatusPane0");
    statusBar()->setObjectName("StatusBar");
    statusBar()->addWidget(statusPane, 1);
}

bool MainFrame::createFilterPane()
{
    // dock() finds each pane by this object name, and restoreState matches docks by it too.
    auto* dockWidget = new QDockWidget(kFilterTitle, this);
    dockWidget->setObjectName(kFilterTitle);
    filters = new FilterPane(127, dockWidget);
    filters->setFiltersChangedTarget(this);
    dockWidget->setWidget(filters);
    dockWidget->setWindowIcon(icon("filter"));
    addDockWidget(Qt::LeftDockWidgetArea, dockWidget);
    return true;
}

bool MainFrame::createDockingWindows()
{
    if (!createFilterPane())
        return false;

    auto* outputDock = new QDockWidget(kOutputTitle, this);
    outputDock->setObjectName(kOutputTitle);
    outputDock->setWidget(output);
    outputDock->setWindowIcon(icon("output"));
    addDockWidget(Qt::BottomDockWidgetArea, outputDock);
    // Hidden by default; a restored layout can show it again.
    outputDock->hide();
    appLogger->addObserver(output);
    // The message text takes the width the other columns leave.
    output->fieldsList()->setStretchColumn("Result");
    // "Export log to File" says what it wrote, as every other export does.
    output->fieldsList()->reportExports(kLogExportTitle, [this](const std::string& line) { setStatusText(line); });
    // The output pane's grid is the application logger itself.
    output->gridChanged(appLogger);

    auto* detailsDock = new QDockWidget(kDetailsTitle, this);
    detailsDock->setObjectName(kDetailsTitle);
    detailsDock->setWidget(details);
    detailsDock->setWindowIcon(icon("details"));
    addDockWidget(Qt::RightDockWidgetArea, detailsDock);

    // Default widths and height; a saved layout restored later overrides them.
    resizeDocks({dock(kFilterTitle), detailsDock}, {270, 440}, Qt::Horizontal);
    resizeDocks({outputDock}, {200}, Qt::Vertical);
    return true;
}

QDockWidget* MainFrame::dock(const char* title) const { return findChild<QDockWidget*>(title); }

// The idle text clears the temporary message so the idle label shows through; any other line
// disappears after statusTimeout.
void MainFrame::setStatusText(const std::string& text)
{
    // A line belongs to its moment; the log and the failure's message box
    // keep the record.
    if (text == kIdleStatus)
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(toQString(text), statusTimeout);
}

void MainFrame::clearStatusText() { statusBar()->clearMessage(); }

// The temporary message while one shows, else the idle label's text.
std::string MainFrame::statusText() const
{
    const QString line = statusBar()->currentMessage();
    if (!line.isEmpty())
        return fromQString(line);
    return statusPane ? fromQString(statusPane->text()) : std::string();
}

// ---- Documents ----

ShellDocument* MainFrame::openDocumentFile(const std::string& path, bool reload)
{
    // A file already open, under this or another spelling, is brought to the front unless reload
    // asks for it to be closed and read again.
    for (const auto& d : docs) {
        if (!samePath(d->path(), path))
            continue;
        if (!reload) {
            if (QMdiSubWindow* w = windows[d.get()])
                mdi->setActiveSubWindow(w);
            // Said, as the front tab may be the same one and nothing would change.
            const std::string shown = fileNameOf(d->path());
            // When two spellings name one file, e.g. through a link, both names are given.
            const std::string asked = fileNameOf(path);
            setStatusText(asked == shown ? "\"" + shown + "\" is already open."
                                         : "\"" + asked + "\" is already open as \"" + shown + "\".");
            return d.get();
        }
        // Erasing invalidates the loop's iterator, and only one document per file can be open, so
        // the loop ends.
        closeDocument(d.get());
        break;
    }
    auto document = std::make_unique<ShellDocument>(*this);
    // On failure the new document is dropped here and nothing has been added to docs or the area.
    if (!document->onOpenDocument(path))
        return nullptr;
    ShellDocument* raw = document.get();
    docs.push_back(std::move(document));
    auto* view = new DocListView(*raw);
    raw->setView(view);
    auto* window = new DocumentWindow(*this, raw);
    window->setWidget(view);
    window->setWindowTitle(toQString(fileNameOf(path)));
    window->setWindowIcon(icon("details"));
    mdi->addSubWindow(window);
    // Mapped before activation: setActiveSubWindow emits subWindowActivated, whose handler finds
    // the document through windows.
    windows[raw] = window;
    lastActive = window;
    // The list is filled before the window first shows.
    view->onUpdate();
    window->showMaximized();
    mdi->setActiveSubWindow(window);
    view->setFocus();
    raw->showFiltersInPaneIfOther();
    showTitleOf(raw);
    addRecentFile(path);
    updateCommandStates();
    return raw;
}

// Non-owning pointers in the order the documents were opened.
std::vector<ShellDocument*> MainFrame::documents() const
{
    std::vector<ShellDocument*> out;
    for (const auto& d : docs)
        out.push_back(d.get());
    return out;
}

ShellDocument* MainFrame::activeDocument() const
{
    // The window last activated stays the active one while the main window
    // itself is not (a dialog or another program has the focus).
    QMdiSubWindow* active = mdi ? mdi->activeSubWindow() : nullptr;
    if (!active)
        active = lastActive;
    for (const auto& [document, window] : windows)
        if (window == active)
            return document;
    return nullptr;
}

// The document is taken out of docs first, so it stays alive to the end while no longer counting
// as open; every pointer to it or its window (view, windows, lastActive, frontDocument, the
// details pane) is cleared before the window is deleted.
void MainFrame::closeDocument(ShellDocument* document)
{
    auto it = std::find_if(docs.begin(), docs.end(), [document](const auto& d) { return d.get() == document; });
    if (it == docs.end())
        return;
    std::unique_ptr<ShellDocument> closingDoc = std::move(*it);
    docs.erase(it);
    document->setView(nullptr);
    QMdiSubWindow* window = windows[document];
    windows.erase(document);
    if (lastActive == window)
        lastActive = nullptr;
    if (frontDocument == document)
        frontDocument = nullptr;
    forgetDetailsOf(closingDoc->model());
    // The window last used before this one comes to the front, filling the
    // area as every document window does.
    QMdiSubWindow* next = nullptr;
    // ActivationHistoryOrder lists the most recently active window last, so the reverse walk picks
    // the last one used other than this.
    if (!closing && mdi && mdi->activeSubWindow() == window) {
        const QList<QMdiSubWindow*> history = mdi->subWindowList(QMdiArea::ActivationHistoryOrder);
        for (auto it = history.rbegin(); it != history.rend() && !next; ++it)
            if (*it != window)
                next = *it;
    }
    delete window;
    // The document closes only after its window and view are gone.
    closingDoc->onCloseDocument();
    closingDoc.reset();
    if (!closing && mdi) {
        // Other windows are maximized again so each fills the area.
        for (QMdiSubWindow* w : mdi->subWindowList())
            if (w != next && !w->isMaximized())
                w->showMaximized();
        if (next) {
            next->showMaximized();
            mdi->setActiveSubWindow(next);
        }
    }
    if (!closing) {
        // A line about what was open before ends with the document, in front or not.
        clearStatusText();
        ShellDocument* next = activeDocument();
        if (next)
            next->showFiltersInPaneIfOther();
        else if (docs.empty() && filters)
            filters->clear();
        showTitleOf(next);
        updateCommandStates();
    }
}

// detailsDocument records the model the details came from, so a later close or front change knows
// whether they still belong to it.
void MainFrame::onElementSelected(TQRDocIterator it)
{
    details->gridChanged(makeElementGrid(it.element()));
    detailsDocument = it.document();
    // The document's list shows the same row selected, however it was chosen.
    for (const auto& d : docs)
        if (&d->model() == it.document() && d->view())
            d->view()->followSelection(it.position());
}

// Only when the pane shows an element of this document does it fall back to the empty table.
void MainFrame::forgetDetailsOf(const TQRDoc& doc)
{
    if (detailsDocument != &doc)
        return;
    detailsDocument = nullptr;
    details->gridChanged(emptyDetails());
}

// The state is saved before views redraw with the new units or display setting.
void MainFrame::refreshAllViews()
{
    shellApp.saveCustomState();
    for (const auto& d : docs)
        d->updateAllViews();
    details->refresh();
    updateCommandStates();
}

// Each document recomputes its filtering before its views redraw.
void MainFrame::onFiltersChanged()
{
    for (const auto& d : docs) {
        d->model().applyFilterChanges();
        d->updateAllViews();
    }
}

// window is null when the main window itself is deactivated; lastActive then keeps the last
// document window.
void MainFrame::onSubWindowActivated(QMdiSubWindow* window)
{
    ShellDocument* document = nullptr;
    for (const auto& [d, w] : windows)
        if (w == window)
            document = d;
    if (window)
        lastActive = window;
    // Every way to the front comes here: a tab, Ctrl+Tab, the window list,
    // a document opened or closed.
    followFrontDocument();
    if (document)
        document->showFiltersInPaneIfOther();
    // A null document with others open means the main window was deactivated, so the title is left
    // as it was.
    if (document || docs.empty())
        showTitleOf(document);
    updateCommandStates();
}

void MainFrame::followFrontDocument()
{
    // A window deactivated (a dialog or another program has the focus)
    // leaves the same document in front.
    ShellDocument* document = activeDocument();
    if (document == frontDocument)
        return;
    // A new front document ends any status line and shows its own selected element.
    frontDocument = document;
    clearStatusText();
    showDetailsOf(document);
}

void MainFrame::showDetailsOf(ShellDocument* document)
{
    // Already showing this document's details, the pane keeps the element it has rather than
    // reread the selection.
    if (document && detailsDocument == &document->model())
        return;
    const std::optional<std::uint64_t> row =
        document && document->view() ? document->view()->selectedElementRow() : std::nullopt;
    if (!row) {
        detailsDocument = nullptr;
        details->gridChanged(emptyDetails());
        return;
    }
    details->gridChanged(makeElementGrid(document->model().iteratorAt(*row).element()));
    detailsDocument = &document->model();
}

void MainFrame::showTitleOf(ShellDocument* document)
{
    if (document)
        setWindowTitle(toQString(fileNameOf(document->path())) + " - " + kApplicationTitle);
    else
        setWindowTitle(kApplicationTitle);
}

// The filter pane's change notice arrives as a posted message, handled here after the event that
// caused it.
bool MainFrame::event(QEvent* e)
{
    if (e->type() == PostedMessage::eventType() && static_cast<PostedMessage*>(e)->message == WM_FILTERS_CHANGED) {
        onFiltersChanged();
        return true;
    }
    return QMainWindow::event(e);
}

// ---- Commands ----

void MainFrame::onCommand(std::uint32_t id)
{
    // A new command ends the line of the one before (as the menu's prompts
    // do when it is chosen with the mouse).
    clearStatusText();
    // The first matching handler wins: view filter toggles, then unit commands, then looks, then
    // the switch; each handler returns false for ids it does not own.
    AppState& state = shellApp.state();
    ShellDocument* document = activeDocument();
    // A copy that applyUnitCommand changes; it is stored only when the command was a unit command.
    UnitPreferences units = unitPreferences();
    if (toggleViewFilter(id, state.viewFlags)) {
        shellApp.applyViewSettings();
    } else if (applyUnitCommand(id, units)) {
        setUnitPreferences(units);
        refreshAllViews();
    } else if (id >= Cmd::LookFirst && id <= Cmd::LookLast) {
        onApplicationLook(id);
    } else {
        switch (id) {
        case Cmd::FileNew: shellApp.onFileNew(); break;
        case Cmd::FileOpen: onFileOpen(); break;
        case Cmd::OpenMultiple: onFileOpenMultiple(); break;
        case Cmd::OpenTxRxPair: onFileOpenTxRxPair(); break;
        case Cmd::FileClose:
            if (document)
                closeDocument(document);
            break;
        case Cmd::FileSave:
            if (document)
                document->onSaveDocument(document->path());
            break;
        case Cmd::AppExit: close(); break;
        case Cmd::Export:
            if (document)
                document->onFileExport();
            break;
        case Cmd::Summary:
            if (document)
                document->onFileSummary();
            break;
        case Cmd::Playback:
            if (document)
                document->onToolsPlayback();
            break;
        case Cmd::JxcFields:
        case Cmd::OuterWrapper:
            // Only these two values are used: 0 for the JXC fields, 1 for the outer wrapper.
            state.jxcDisplayLevel = id == Cmd::JxcFields ? 0 : 1;
            details->setDisplayLevel(state.jxcDisplayLevel);
            shellApp.saveCustomState();
            break;
        case Cmd::HexAddresses:
            // Flips between 1 and 0.
            setHexDisplay(hexDisplay() ? 0 : 1);
            refreshAllViews();
            break;
        case Cmd::ResetWindowLayout: onViewResetWindowLayout(); break;
        case Cmd::Help: onHelp(); break;
        case Cmd::AppAbout: shellApp.onAppAbout(); break;
        case Cmd::ViewStatusBar: statusBar()->setVisible(!statusBar()->isVisible()); break;
        case Cmd::WindowManager: showWindowManager(); break;
        default: break;
        }
    }
    // Every command, handled or not, ends with the menus and toolbar in step with the state.
    updateCommandStates();
}

void MainFrame::updateCommandStates()
{
    const AppState& state = shellApp.state();
    const UnitPreferences units = unitPreferences();
    const bool haveDocument = !docs.empty();
    // Each action is checked by the first rule that claims its id; ids claimed by none keep their
    // check state.
    for (auto& [id, a] : actions) {
        if (const auto checked = viewFilterChecked(id, state.viewFlags))
            a->setChecked(*checked);
        else if (const auto mark = unitCommandMark(id, units))
            a->setChecked(*mark != Mark::None);
        else if (id >= Cmd::LookFirst && id <= Cmd::LookLast)
            a->setChecked(id == state.look);
    }
    action(Cmd::JxcFields)->setChecked(state.jxcDisplayLevel == 0);
    action(Cmd::OuterWrapper)->setChecked(state.jxcDisplayLevel == 1);
    action(Cmd::HexAddresses)->setChecked(hexDisplay());
    action(Cmd::ViewStatusBar)->setChecked(statusBar()->isVisible());
    // Commands that need an open document are disabled while none is open.
    for (std::uint32_t id : {Cmd::Export, Cmd::Summary, Cmd::Playback, Cmd::FileClose, Cmd::FileSave})
        action(id)->setEnabled(haveDocument);
    action(Cmd::WindowManager)->setEnabled(haveDocument);
}

// Called from create before the area exists, hence the null check on mdi. The look is written to
// settings so the next start reads it in the constructor.
void MainFrame::onApplicationLook(std::uint32_t id)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    shellApp.state().look = id;
    applyLook(id);
    if (mdi)
        mdi->setBackground(lookPalette(id).color(QPalette::Mid).lighter(125));
    update();
    writeApplicationLook(*ports().settings, id);
    QApplication::restoreOverrideCursor();
}

void MainFrame::onFileOpen()
{
    FileDialogRequest request;
    request.filter = kOpenFilter;
    request.defaultExtension = "tqr";
    // Logs are usually opened from where the last one was.
    request.initialDirectory = lastOpenedFolder(*ports().settings);
    if (const auto path = ports().fileDialogs->openFile(request))
        openDocumentFile(*path);
}

void MainFrame::onFileOpenMultiple()
{
    // The adapter lives on the stack for the whole run.
    FrameForOpenLogs window(*this);
    CompositeLogic(window, ports()).run();
}

void MainFrame::onFileOpenTxRxPair()
{
    FrameForOpenLogs window(*this);
    TxRxPairLogic(window, ports(), appLogger).run();
}

void MainFrame::onViewResetWindowLayout()
{
    if (ask("This will reset the window layout to defaults and restart the application.\n\nContinue?") !=
        MessageAnswer::Yes)
        return;
    // Removing the workspace section leaves the next instance with the default layout.
    ports().settings->removeSection(kWorkspaceSection);
    // This window must not store its layout again on the way out, or the
    // new instance would come up with it.
    resetPending = true;
    // Queued so the message box has returned before the window closes; closeEvent then skips
    // saving the layout and starts the new instance.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void MainFrame::onHelp()
{
    const std::string path = ports().desktop->applicationDirectory() + "/Help/index.html";
    // The help file's path is shown in the message either way.
    if (!Platform::pathExists(path)) {
        tell(formatted("Help file not found!\r\n\r\n\"%s\"", path), MessageIcon::Warning);
        return;
    }
    if (!ports().desktop->openPath(path)) {
        char text[64];
        std::snprintf(text, sizeof text, "Failed to open help file in browser.\r\nError code: %lu\r\n\r\n", 0ul);
        tell(std::string(text) + "\"" + path + "\"", MessageIcon::Error);
    }
}

void MainFrame::showWindowManager()
{
    QDialog dialog(this);
    dialog.setWindowTitle("Windows");
    auto* list = new QListWidget(&dialog);
    // A snapshot of the windows: the list rows and this vector share their order, so a row number
    // indexes both.
    const QList<QMdiSubWindow*> subWindows = mdi->subWindowList();
    for (QMdiSubWindow* w : subWindows)
        list->addItem(w->windowTitle());
    list->setCurrentRow(static_cast<int>(subWindows.indexOf(mdi->activeSubWindow())));
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* activate = buttons->addButton("&Activate", QDialogButtonBox::AcceptRole);
    QPushButton* closeWindow = buttons->addButton("&Close Window", QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(activate, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // Closing from the dialog rejects it, so no window is activated afterwards.
    connect(closeWindow, &QPushButton::clicked, &dialog, [&] {
        const int row = list->currentRow();
        if (row >= 0 && row < subWindows.size()) {
            subWindows[row]->close();
            dialog.reject();
        }
    });
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    if (dialog.exec() == QDialog::Accepted) {
        const int row = list->currentRow();
        if (row >= 0 && row < subWindows.size())
            mdi->setActiveSubWindow(subWindows[row]);
    }
}

// ---- Recent files, workspace, closing, dropped files ----

void MainFrame::updateRecentFiles()
{
    recentMenu->clear();
    ISettings& settings = *ports().settings;
    // Keys run File1 to File<kRecentFileCount>; missing or empty entries are skipped, and each
    // menu item keeps its key's number.
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const auto path = settings.readString(kRecentFilesSection, "File" + std::to_string(i));
        if (!path || path->empty())
            continue;
        QAction* a = recentMenu->addAction(QString("&%1 %2").arg(i).arg(toQString(*path)));
        a->setStatusTip("Open this document");
        connect(a, &QAction::triggered, this, [this, p = *path] { openDocumentFile(p); });
    }
    recentMenu->setEnabled(!recentMenu->isEmpty());
}

// The path goes to the front, the others keep their order without it, and the list stops at
// kRecentFileCount. E.g. with four slots holding b, c, d, e: opening c gives c, b, d, e; opening f
// gives f, b, c, d.
void MainFrame::addRecentFile(const std::string& path)
{
    ISettings& settings = *ports().settings;
    std::vector<std::string> list {path};
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const auto entry = settings.readString(kRecentFilesSection, "File" + std::to_string(i));
        if (entry && !entry->empty() && *entry != path && list.size() < static_cast<size_t>(kRecentFileCount))
            list.push_back(*entry);
    }
    // The section is cleared before rewriting so no key from a longer list is left behind.
    settings.removeSection(kRecentFilesSection);
    for (size_t i = 0; i < list.size(); ++i)
        settings.writeString(kRecentFilesSection, "File" + std::to_string(i + 1), list[i]);
    updateRecentFiles();
}

// Geometry and dock state are stored as base64 text.
void MainFrame::saveWorkspace()
{
    ISettings& settings = *ports().settings;
    settings.writeString(kWorkspaceSection, kGeometryKey, saveGeometry().toBase64().toStdString());
    settings.writeString(kWorkspaceSection, kStateKey, saveState(kStateVersion).toBase64().toStdString());
}

void MainFrame::restoreWorkspace()
{
    ISettings& settings = *ports().settings;
    if (const auto geometry = settings.readString(kWorkspaceSection, kGeometryKey))
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*geometry)));
    if (const auto state = settings.readString(kWorkspaceSection, kStateKey))
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(*state)), kStateVersion);
}

// The layout is saved while every pane is still in place, then the custom state; closing is set
// before the documents close so no other window is activated on the way.
void MainFrame::closeEvent(QCloseEvent* event)
{
    if (!resetPending)
        saveWorkspace();
    shellApp.saveCustomState();
    closing = true;
    while (!docs.empty())
        closeDocument(docs.back().get());
    event->accept();
    // The flag is cleared before the new instance starts.
    if (resetPending) {
        resetPending = false;
        ports().desktop->startNewInstance();
    }
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL drag is accepted here; dropEvent opens only local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // Each local file opens in turn; remote URLs are passed over.
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            openDocumentFile(fromQString(url.toLocalFile()));
}

} // namespace Velmora::Shell
