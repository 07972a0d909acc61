/*
 * Runs File > Open Multiple: it asks for logs, rejects a selection of fewer than two, picks a free
 * composite name in the first file's folder, copies the files through writeCompositeFile and opens
 * the result. Progress shows only for large inputs. A copy that was not written is reported
 * through showOutcome. A written one sets the status line and shows a message naming what was
 * copied and skipped.
 */
#include "shell/CompositeLogic.h"

#include "shell/AppState.h"
#include "shell/OutcomeText.h"

namespace Velmora::Shell {

CompositeLogic::CompositeLogic(IOpenLogsWindow& window, const Ports& ports) : window(window), ports(ports) {}

void CompositeLogic::run()
{
    FileDialogRequest request;
    request.title = "Open Multiple Files";
    request.defaultExtension = "tqr";
    request.filter = kOpenMultipleFilter;
    request.initialDirectory = lastOpenedFolder(*ports.settings);
    const std::vector<std::string> paths = ports.fileDialogs->openFiles(request);
    // An empty list means nothing was chosen, so nothing is said.
    if (paths.empty())
        return;
    if (paths.size() < 2) {
        ports.messageBox->show("More than one file must be selected", MessageIcon::Information, MessageButtons::Ok);
        return;
    }
    const std::string output =
        freeOutputPath(folderOf(paths.front()), compositeFileName(paths.size(), ports.clock->localTime()));
    const CompositeResult result = write(paths, output);

    const OutcomeMessage outcome = compositeOutcomeMessage(output, result);
    // A cancelled or failed copy leaves no file, so there is nothing to open.
    if (result.outcome != CompositeResult::Outcome::Written) {
        showOutcome(outcome, *ports.messageBox, [this](const std::string& line) { window.setStatus(line); });
        return;
    }
    const std::string name = fileNameOf(output);
    if (window.openLog(output, true)) {
        window.setStatus(outcome.status);
        ports.messageBox->show(compositeCreatedText(name, result), MessageIcon::Information, MessageButtons::Ok);
    } else {
        ports.messageBox->show("Failed to read composite file \"" + name + "\"", MessageIcon::Error,
                               MessageButtons::Ok);
    }
}

CompositeResult CompositeLogic::write(const std::vector<std::string>& paths, const std::string& output)
{
    const std::uint64_t total = totalFileSize(paths);
    // A few megabytes copy faster than a dialog would take to appear.
    const bool showsProgress = total > kCompositeProgressThreshold;
    if (showsProgress)
        window.startProgress("Merging files...");
    CompositeResult result =
        writeCompositeFile(paths, output, total, [this, showsProgress](std::uint64_t copied, std::uint64_t all) {
            if (!showsProgress)
                return true;
            // Sizes reach the window in kilobytes; a false return from the callback stops the copy
            // as Cancelled.
            window.showProgress(copied / 1024, all / 1024, "Merged %zu of %zu KB...");
            return !window.progressCancelled();
        });
    // Progress ends after every outcome, including a cancel or failure, so the dialog does not
    // stay open.
    if (showsProgress)
        window.endProgress();
    return result;
}

} // namespace Velmora::Shell
