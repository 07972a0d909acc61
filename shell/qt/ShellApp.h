#pragma once
// The application: its start-up in order, the view settings it keeps, the
// open documents, and the operations that apply a changed setting to all of
// them.
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "shell/AppState.h"

namespace Velmora::Shell {

class IPlaybackLauncher;
class IShellDialogs;
class MainFrame;
class ShellDocument;

class ShellApp {
public:
    // Uses the ports installed (the real ones in the program, fakes in tests).
    ShellApp();
    ~ShellApp();
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;

    // The main window, the stored settings and the command line: an optional
    // path of a log. False when the program is to end (that file could not
    // be opened; the user has been told why).
    bool initInstance(const QStringList& arguments);

    AppState& state() { return appState; }
    MainFrame* mainFrame() const { return frame.get(); }
    std::vector<ShellDocument*> getDocuments() const;

    // Opens a log like File > Open.
    ShellDocument* openDocumentFile(const std::string& path);
    // File New: makes no document.
    bool onFileNew();
    void onAppAbout();

    // The application's view filters applied to every document, the Filter
    // View showing the active one's, then the settings saved.
    void applyViewSettings();
    void loadCustomState();
    void saveCustomState();

    IShellDialogs& dialogs() { return *shellDialogs; }
    void setDialogs(std::unique_ptr<IShellDialogs> dialogs);
    IPlaybackLauncher& playback() { return *launcher; }
    void setPlaybackLauncher(std::unique_ptr<IPlaybackLauncher> playback);

private:
    AppState appState;
    std::unique_ptr<IShellDialogs> shellDialogs;
    std::unique_ptr<IPlaybackLauncher> launcher;
    std::unique_ptr<MainFrame> frame;
};

} // namespace Velmora::Shell
