#pragma once
// What the user is told after an export, a Tx/Rx merge, a composite file or
// a failed load: a status-bar line naming what was written and where, and,
// when something failed, a message box naming the file and the reason in
// plain words. The log keeps its own lines.
#include <functional>
#include <string>
#include <vector>

#include "exports/DocumentExports.h"
#include "protocol/core/DesktopErr.h"
#include "shell/FileCommands.h"
#include "shell/Ports.h"

namespace Velmora::Shell {

// Names as a sentence lists them: "a", "a and b", "a, b and c".
std::string listedNames(const std::vector<std::string>& names);

// "Raw CSV export", "Decoded CSV export", ... by export format.
std::string exportTitle(int format);
inline constexpr char kMergeTitle[] = "Tx/Rx merge";
inline constexpr char kLogExportTitle[] = "Message log export";

struct OutcomeMessage {
    std::string status; // the status-bar line
    std::string box;    // the message box; none when empty
    MessageIcon icon = MessageIcon::Error;
};

// After the export or merge of the title.
OutcomeMessage exportOutcomeMessage(const std::string& title, const ExportOutcome& outcome);
// After Open Multiple wrote (or failed to write) the composite file.
OutcomeMessage compositeOutcomeMessage(const std::string& outputPath, const CompositeResult& result);

// Puts the line in the status bar and shows the box, if any, through the port.
void showOutcome(const OutcomeMessage& message, IMessageBox& box,
                 const std::function<void(const std::string&)>& setStatus);

// After a file that could not be loaded: the file and why.
std::string loadFailureText(const std::string& path, const DesktopErr& error);
// Why the file cannot be opened for reading, as the system says it; empty
// when it can be.
std::string openFailureReason(const std::string& path);

} // namespace Velmora::Shell
