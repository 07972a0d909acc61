#pragma once
// What the tests of Open Multiple and Open Tx/Rx Pair hand a workflow: fake
// file dialogs, message boxes, clock and settings in ports of their own, and a main
// window that records what it was asked.
#include <memory>
#include <string>
#include <vector>

#include "shell/Ports.h"
#include "shell/tests/support/FakePorts.h"
#include "shell/tests/support/RecordingOpenLogsWindow.h"

namespace Velmora::ShellTest {

struct WorkflowFakes {
    // What the window was asked, a line each.
    using Events = std::vector<std::string>;

    WorkflowFakes()
    {
        ports.fileDialogs = dialogs;
        ports.messageBox = boxes;
        ports.clock = clock;
        ports.settings = settings;
    }

    std::shared_ptr<Shell::FakeFileDialogs> dialogs = std::make_shared<Shell::FakeFileDialogs>();
    std::shared_ptr<Shell::FakeMessageBox> boxes = std::make_shared<Shell::FakeMessageBox>();
    std::shared_ptr<Shell::FakeClock> clock = std::make_shared<Shell::FakeClock>();
    std::shared_ptr<Shell::MemorySettings> settings = std::make_shared<Shell::MemorySettings>();
    Shell::Ports ports;
    RecordingOpenLogsWindow window;
};

} // namespace Velmora::ShellTest
