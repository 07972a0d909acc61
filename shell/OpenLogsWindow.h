#pragma once
// What Open Multiple and Open Tx/Rx Pair need of the main window: to open
// the log they made, to show a status line and their progress. The commands'
// decisions live in CompositeLogic and TxRxPairLogic, which talk to the user
// through the ports and to the window through this.
#include <cstdint>
#include <string>

namespace Velmora::Shell {

class IOpenLogsWindow {
public:
    virtual ~IOpenLogsWindow() = default;

    // Opens the log in a window of its own; `reload` reads it anew when it
    // is open already (a file just written). False when it could not be opened.
    virtual bool openLog(const std::string& path, bool reload) = 0;
    virtual void setStatus(const std::string& line) = 0;
    // Brings the main window to the front.
    virtual void bringToFront() = 0;

    // The progress dialog: shown by startProgress with the text as caption
    // and text line, its bar moved by showProgress (the format's two %zu
    // filled with done and total), gone after endProgress.
    virtual void startProgress(const std::string& text) = 0;
    virtual void showProgress(std::uint64_t done, std::uint64_t total, const char* format) = 0;
    // True once the user cancelled the progress shown.
    virtual bool progressCancelled() = 0;
    virtual void endProgress() = 0;
};

} // namespace Velmora::Shell
