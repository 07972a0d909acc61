/*
 * Drives File > Open Tx/Rx Pair. run asks for a file, pairs it with findTxRxPartner, and puts a
 * yes/no question to the user wherever the open cannot go ahead as a pair. merge then runs
 * mergeTxRx behind the window's progress bar, and the result goes to the status line, a message
 * box, or the opened merged log. The Ports are held by value, and every dialog, box and clock call
 * goes through them.
 */
#include "shell/TxRxPairLogic.h"

#include "exports/TxRxMerge.h"
#include "platform/Files.h"
#include "protocol/core/DesktopErr.h"
#include "shell/AppState.h"
#include "shell/DocumentLogic.h"
#include "shell/FileCommands.h"
#include "shell/OutcomeText.h"

namespace Velmora::Shell {

namespace {
using Platform::pathExists;
} // namespace

TxRxPairLogic::TxRxPairLogic(IOpenLogsWindow& window, const Ports& ports, LoggerPtr logger)
    : window(window), ports(ports), logger(std::move(logger))
{
}

MessageAnswer TxRxPairLogic::ask(const std::string& question)
{
    return ports.messageBox->show(question, MessageIcon::Question, MessageButtons::YesNo);
}

void TxRxPairLogic::tell(const std::string& text, MessageIcon icon)
{
    ports.messageBox->show(text, icon, MessageButtons::Ok);
}

void TxRxPairLogic::run()
{
    FileDialogRequest request;
    request.title = "Open Tx/Rx Pair";
    request.defaultExtension = "tqr";
    request.filter = kTxRxPairFilter;
    request.initialDirectory = lastOpenedFolder(*ports.settings);
    const auto chosen = ports.fileDialogs->openFile(request);
    // A cancelled dialog does nothing.
    if (!chosen)
        return;
    const TxRxPartner pair = findTxRxPartner(*chosen);
    // An empty partner means the chosen name matched neither pair pattern.
    if (pair.partner.empty()) {
        if (ask("The selected file is not named as a Tx/Rx pair (*.rx.tqr / *.tx.tqr).\nOpen it as a single file "
                "instead?") == MessageAnswer::Yes)
            window.openLog(*chosen, false);
        return;
    }
    if (!pathExists(pair.partner)) {
        if (ask("The matching file\n  " + pair.partner +
                "\ncould not be found.\n\nOpen the selected file on its own? Merging will not be possible.") ==
            MessageAnswer::Yes)
            window.openLog(*chosen, false);
        return;
    }
    // isReceived tells whether the chosen file is the received one, so the user can pick either
    // half and rx and tx still come out the same.
    const std::string rx = pair.isReceived ? *chosen : pair.partner;
    const std::string tx = pair.isReceived ? pair.partner : *chosen;
    const std::string merged = mergedPathFor(rx);
    // The question is only asked when the merged file exists; any answer but Yes stops before
    // anything is written.
    if (pathExists(merged) && ask(merged + " already exists. Overwrite?") != MessageAnswer::Yes)
        return;

    bool written = false;
    ExportOutcome outcome;
    // Every path below ends the progress exactly once: in either catch, or after the try.
    window.startProgress("Merging Tx/Rx files...");
    try {
        written = merge(rx, tx, merged, outcome);
    } catch (const DesktopErr& e) {
        window.endProgress();
        // A load the user cancelled is no failure to report in a box.
        if (e.code == ErrCode::UserCancelled) {
            window.setStatus(std::string(kMergeTitle) + " cancelled; no file was written");
        } else {
            window.setStatus(std::string(kMergeTitle) + " failed");
            // The context names the file that could not be loaded.
            tell("Failed to merge files\n\n" + loadFailureText(e.context, DesktopErr(e.code, e.message)),
                 MessageIcon::Error);
        }
        return;
    } catch (...) {
        window.endProgress();
        window.setStatus(std::string(kMergeTitle) + " failed");
        tell("Unknown error during Tx/Rx merge.", MessageIcon::Error);
        return;
    }
    window.endProgress();

    const OutcomeMessage message = exportOutcomeMessage(kMergeTitle, outcome);
    // An unwritten merge, cancelled or empty, is reported through showOutcome, which may both show
    // a box and set the status line.
    if (!written) {
        showOutcome(message, *ports.messageBox, [this](const std::string& line) { window.setStatus(line); });
        return;
    }
    // The merged file is opened with true, where the single-file opens above pass false.
    if (window.openLog(merged, true)) {
        window.setStatus(message.status);
        window.bringToFront();
    } else {
        tell("Merged file was written but could not be opened:\n  " + merged, MessageIcon::Error);
    }
}

bool TxRxPairLogic::merge(const std::string& rx, const std::string& tx, const std::string& merged,
                          ExportOutcome& outcome)
{
    // The throttle reads the clock port, so progress redraws are spaced in time rather than done
    // on every call.
    ProgressThrottle throttle(*ports.clock);
    // The merge writes under a temporary name and replaces the merged file
    // only when whole, so a failure leaves an earlier one as it was.
    TxRxMergeJob job(rx, tx, merged);
    const bool written = mergeTxRx(job, logger, [&](std::uint64_t done, std::uint64_t total) {
        // Cancellation is still checked on every call, even when no redraw is due.
        if (throttle.due())
            window.showProgress(done, total, "Merging %zu of %zu...");
        // The callback returns false once the user has cancelled in the progress window.
        return !window.progressCancelled();
    });
    // The outcome is copied even when nothing was written, so run can say why.
    outcome = job.outcome;
    return written;
}

} // namespace Velmora::Shell
