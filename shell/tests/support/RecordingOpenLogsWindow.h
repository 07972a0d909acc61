#pragma once
// A main window for the tests of Open Multiple and Open Tx/Rx Pair: it keeps
// what it was asked in order, as one line each, and opens or cancels as the
// test says.
#include <string>
#include <vector>

#include "shell/OpenLogsWindow.h"

namespace Velmora::ShellTest {

class RecordingOpenLogsWindow : public Shell::IOpenLogsWindow {
public:
    bool openLog(const std::string& path, bool reload) override
    {
        events.push_back("open " + path + (reload ? " anew" : ""));
        return opens;
    }
    void setStatus(const std::string& line) override { events.push_back("status " + line); }
    void bringToFront() override { events.push_back("front"); }
    void startProgress(const std::string& text) override
    {
        events.push_back("progress " + text);
        progressUp = true;
    }
    void showProgress(std::uint64_t done, std::uint64_t total, const char* format) override
    {
        ++progressShown;
        lastDone = done;
        lastTotal = total;
        lastFormat = format;
    }
    bool progressCancelled() override
    {
        ++cancelChecks;
        return progressUp && cancel;
    }
    void endProgress() override
    {
        events.push_back("end progress");
        progressUp = false;
    }

    // What the window should do.
    bool opens = true;
    bool cancel = false; // the user cancels the progress as soon as it shows

    std::vector<std::string> events;
    bool progressUp = false;
    int progressShown = 0;
    int cancelChecks = 0;
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    std::string lastFormat;
};

} // namespace Velmora::ShellTest
