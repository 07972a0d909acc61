#pragma once
// File > Open Multiple apart from its window: the files asked for, the
// composite file that joins them beside the first, its progress, and what the
// user is told of it.
#include "shell/FileCommands.h"
#include "shell/OpenLogsWindow.h"
#include "shell/Ports.h"

namespace Velmora::Shell {

// The file dialog's filter.
inline constexpr char kOpenMultipleFilter[] = "Velmora TQR Files (*.tqr;*.txt)|*.tqr;*.txt|All Files (*.*)|*.*||";

class CompositeLogic {
public:
    // The file dialogs, message box, clock and settings ports must be installed.
    CompositeLogic(IOpenLogsWindow& window, const Ports& ports);

    // Asks for the files; with two or more, writes the composite file (named
    // for their count and the local time, never over an existing file) and
    // opens it. Progress shows for inputs over kCompositeProgressThreshold.
    void run();

private:
    CompositeResult write(const std::vector<std::string>& paths, const std::string& output);

    IOpenLogsWindow& window;
    const Ports ports;
};

} // namespace Velmora::Shell
