/*
 * Starts the application and owns its main window, the dialog and Playback services, and the view
 * settings. The constructor registers resources, message adapters, logging and number formats
 * before any window exists. initInstance then creates the frame and opens a log or a new document.
 * Changed view settings reach every open document through applyViewSettings.
 */
#include "shell/qt/ShellApp.h"

#include <QApplication>

#include "adapters/Adapters.h"
#include "protocol/core/DebugPrint.h"
#include "shell/qt/Dialogs.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/NumericEditor.h"
#include "shell/qt/PlaybackLauncher.h"
#include "shell/qt/QtBridge.h"
#include "shell/qt/ShellDocument.h"

// The icons live in the library's resources, which a program must register.
static void initShellResources() { Q_INIT_RESOURCE(velmora); }

namespace Velmora::Shell {

ShellApp::ShellApp()
    : shellDialogs(std::make_unique<QtShellDialogs>()), launcher(std::make_unique<PlaybackDialogLauncher>())
{
    initShellResources();
    registerMessageAdapters();
    attachLoggerToDebugOutput(nullptr, true);
    initNumericLocaleChars();
}

ShellApp::~ShellApp() = default;

bool ShellApp::initInstance(const QStringList& arguments)
{
    // The frame holds a reference to this object, so it must be created only after the constructor
    // has run.
    frame = std::make_unique<MainFrame>(*this);
    if (!frame->create()) {
        frame.reset();
        return false;
    }
    // Only the first argument after the program name is used as a path; any later ones are
    // ignored.
    if (arguments.size() > 1) {
        if (!openDocumentFile(fromQString(arguments.at(1))))
            return false;
    } else {
        onFileNew();
    }
    frame->show();
    return true;
}

std::vector<ShellDocument*> ShellApp::getDocuments() const
{
    // Before initInstance, or after a failed start, there is no frame, and the list is empty.
    return frame ? frame->documents() : std::vector<ShellDocument*> {};
}

ShellDocument* ShellApp::openDocumentFile(const std::string& path)
{
    return frame ? frame->openDocumentFile(path) : nullptr;
}

bool ShellApp::onFileNew() { return ShellDocument::onNewDocument(); }

void ShellApp::onAppAbout() { shellDialogs->showAbout(frame.get()); }

void ShellApp::applyViewSettings()
{
    const std::vector<ShellDocument*> documents = getDocuments();
    // Filters go to every document before any view is redrawn, so each view shows the new filters.
    for (ShellDocument* document : documents)
        document->model().applyViewFilterFlags(appState.viewFlags);
    // The Filter View keeps showing the document the user works in.
    if (ShellDocument* active = frame ? frame->activeDocument() : nullptr)
        active->showFiltersInPane();
    // Views update last, after the filter pane shows the active document's filters.
    for (ShellDocument* document : documents)
        document->updateAllViews();
    saveCustomState();
}

void ShellApp::loadCustomState() { Shell::loadCustomState(*ports().settings, appState); }

void ShellApp::saveCustomState() { Shell::saveCustomState(*ports().settings, appState); }

void ShellApp::setDialogs(std::unique_ptr<IShellDialogs> dialogs) { shellDialogs = std::move(dialogs); }

void ShellApp::setPlaybackLauncher(std::unique_ptr<IPlaybackLauncher> playback) { launcher = std::move(playback); }

} // namespace Velmora::Shell
