/*
 * Builds what the user is told after an export, merge, composite file or failed load: a
 * status-line string plus, when something went wrong, a message-box text and icon, and shows them
 * through the message-box port and a status callback. The helpers sentence and failureBox give
 * every box the same shape: a heading, the verb and file on indented lines, and the reason as a
 * sentence. openFailureReason probes the file with stat and open to turn a bare open failure into
 * the system's reason, and loadFailureText relies on it.
 */
#include "shell/OutcomeText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/IoResult.h"
#include "shell/DocumentLogic.h"

namespace Velmora::Shell {

namespace {

// A reason as the end of a sentence.
std::string sentence(const std::string& reason)
{
    // An empty reason still gives the box a closing sentence.
    if (reason.empty())
        return "The system gave no reason.";
    // A period is added only when missing: "Disk full" becomes "Disk full.".
    return reason.back() == '.' ? reason : reason + ".";
}

std::string failureBox(const std::string& head, const std::string& verb, const std::string& file,
                       const std::string& reason)
{
    // The box reads: the heading, a blank line, "Could not write", the file indented by two
    // spaces, a blank line, then the reason.
    return head + "\n\nCould not " + verb + "\n  " + file + "\n\n" + sentence(reason);
}

} // namespace

std::string listedNames(const std::vector<std::string>& names)
{
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // The last separator is " and ", every earlier one ", ": {"a","b","c"} gives "a, b and c",
        // one name gives itself, none gives "".
        if (i > 0)
            out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

std::string exportTitle(int format)
{
    switch (format) {
    case RawCsv: return "Raw CSV export";
    case DecodedCsv: return "Decoded CSV export";
    case CanFrameAscii: return "CAN frame ASCII export";
    case N2kAscii: return "N2K ASCII export";
    case MdtCsv: return "MDT CSV export";
    case TqrFile: return "TQR file export";
    // A format that matches none of these gets the plain title.
    default: return "Export";
    }
}

OutcomeMessage exportOutcomeMessage(const std::string& title, const ExportOutcome& outcome)
{
    OutcomeMessage m;
    switch (outcome.result) {
    case ExportOutcome::Result::Written:
        // Written and Cancelled leave the box empty, so showOutcome puts up only the status line.
        m.status = title + " wrote " + listedNames(outcome.files);
        if (!outcome.note.empty())
            m.status += " (" + outcome.note + ")";
        break;
    case ExportOutcome::Result::Cancelled:
        m.status = outcome.files.empty() ? title + " cancelled; no file was written"
                                         : title + " cancelled; what was written so far is in " +
                                               listedNames(outcome.files);
        break;
    case ExportOutcome::Result::Refused:
        m.status = title + " not started";
        m.box = title + " was not started.\n\n" + sentence(outcome.reason);
        m.icon = MessageIcon::Warning;
        break;
    case ExportOutcome::Result::Failed:
        m.status = title + " failed";
        // With a file named, the box names it with the verb "write"; without one it gives only the
        // reason.
        if (!outcome.failedFile.empty()) {
            m.status += ": " + outcome.failedFile;
            m.box = failureBox(title + " failed.", "write", outcome.failedFile, outcome.reason) +
                    "\n\nAn earlier file of that name is left as it was.";
        } else {
            m.box = title + " failed.\n\n" + sentence(outcome.reason);
        }
        // Files finished before the failure are listed after the reason.
        if (!outcome.files.empty())
            m.box += "\n\nWritten: " + listedNames(outcome.files);
        m.icon = MessageIcon::Error;
        break;
    }
    return m;
}

OutcomeMessage compositeOutcomeMessage(const std::string& outputPath, const CompositeResult& result)
{
    OutcomeMessage m;
    switch (result.outcome) {
    case CompositeResult::Outcome::Written: m.status = "Open Multiple wrote " + outputPath; break;
    case CompositeResult::Outcome::Cancelled: m.status = "Open Multiple cancelled; no file was written"; break;
    case CompositeResult::Outcome::Failed: {
        // A failed file other than the output is an input, so the verb becomes "read"; when none
        // is named, the output path is shown with "write".
        const bool input = !result.failedFile.empty() && result.failedFile != outputPath;
        m.status = "Open Multiple failed";
        m.box = failureBox("Failed to create composite file", input ? "read" : "write",
                           result.failedFile.empty() ? outputPath : result.failedFile, result.reason);
        m.icon = MessageIcon::Error;
        break;
    }
    }
    return m;
}

void showOutcome(const OutcomeMessage& message, IMessageBox& box,
                 const std::function<void(const std::string&)>& setStatus)
{
    // The status line goes first; an empty callback is skipped and an empty box text shows no
    // dialog.
    if (setStatus)
        setStatus(message.status);
    if (!message.box.empty())
        box.show(message.box, message.icon, MessageButtons::Ok);
}

std::string openFailureReason(const std::string& path)
{
    struct stat info {};
    // When the file cannot even be examined, the errno text from stat is the reason.
    if (::stat(path.c_str(), &info) != 0)
        return Platform::errorText(errno);
    if (S_ISDIR(info.st_mode))
        return "It is a folder, not a file.";
    if (!S_ISREG(info.st_mode))
        return "It is not a regular file.";
    // The open only tests readability and is closed at once; the empty result means nothing could
    // be found wrong.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Platform::errorText(errno);
    ::close(fd);
    return {};
}

std::string loadFailureText(const std::string& path, const DesktopErr& error)
{
    std::string reason;
    switch (error.code) {
    case ErrCode::CouldNotOpen:
        // The message text is matched to tell a read that stopped short from an open that failed.
        if (error.message.find("could not read") != std::string::npos)
            reason = "The file could not be read to its end.";
        else
            reason = openFailureReason(path);
        // When the probe finds the file readable, a fixed sentence stands in.
        if (reason.empty())
            reason = "The file could not be opened.";
        break;
    case ErrCode::EmptyOrUnrecognised: reason = "The file is empty."; break;
    case ErrCode::FileTooLarge: reason = "The file is larger than the 999,999,999 bytes a document can hold."; break;
    default:
        // Other codes use the error's own message, followed by its context in brackets when there
        // is one.
        reason = error.message;
        if (!error.context.empty())
            reason += " (in " + error.context + ")";
        break;
    }
    return "Failed to load document\n  " + path + "\n\n" + sentence(reason);
}

} // namespace Velmora::Shell
