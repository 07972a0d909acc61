/*
 * Joins one loaded log to the main window: loading under a progress dialog, saving and the export
 * menu, the filter pane and the Playback command. A document loads through onOpenDocument, which
 * registers the main frame as the observer of the log and applies the application's view filters;
 * onCloseDocument takes the observer off again. Each export asks for a format and a file name,
 * confirms overwriting every file it would write, runs, and shows its outcome in a message box and
 * on the status line. Long exports and loads report through ExportProgressDlg, whose cancelled
 * flag stops the work.
 */
#include "shell/qt/ShellDocument.h"

#include "adapters/GridLogger.h"
#include "exports/DocumentExports.h"
#include "exports/ExportText.h"
#include "platform/Files.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/n2k/UnitPreferences.h"
#include "shell/DocumentLogic.h"
#include "shell/GridPaneLogic.h"
#include "shell/OutcomeText.h"
#include "shell/qt/Dialogs.h"
#include "shell/qt/DocumentView.h"
#include "shell/qt/FilterPane.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PlaybackLauncher.h"
#include "shell/qt/ProgressDlg.h"
#include "shell/qt/ShellApp.h"

namespace Velmora::Shell {

namespace {

// For example, head "Failed to save document.\n", message "Disk full" and context "csv" give
// "Failed to save document.\nDisk full\nin module csv".
std::string failureText(const char* head, const DesktopErr& e)
{
    return std::string(head) + e.message + "\nin module " + e.context;
}

} // namespace

ShellDocument::ShellDocument(MainFrame& frame) : mainFrame(frame)
{
    doc.setLogger(mainFrame.logger());
    // The working set taken now is the baseline that the memory figure after loading is measured
    // against.
    workingSetAtConstruction = logProcessMemoryInfo(*mainFrame.logger(), false, *ports().processInfo);
}

ShellDocument::~ShellDocument() = default;

bool ShellDocument::onNewDocument()
{
    // Returns false, so no empty document is created.
    hideInternalMessages = true;
    return false;
}

bool ShellDocument::onOpenDocument(const std::string& path)
{
    // The path is kept even when the file does not exist.
    docPath = path;
    if (!Platform::pathExists(path)) {
        ports().messageBox->show("File not found.\n  " + path, MessageIcon::Warning, MessageButtons::Ok);
        return false;
    }
    ExportProgressDlg progressDlg(&mainFrame);
    progressDlg.start("Loading TQR file...");
    ProgressThrottle throttle(*ports().clock);
    // Byte counts are shown in KB: 5,242,880 of 10,485,760 bytes reads "Parsed 5120 of 10240
    // KB...". The dialog is updated only when the throttle says an update is due, but the
    // cancelled flag is checked on every call.
    const ProgressCallback loadProgress = [&](std::uint64_t done, std::uint64_t total) {
        if (throttle.due())
            progressDlg.setProgress(done / 1024, total / 1024, "Parsed %zu of %zu KB...");
        // Returning false stops the loader, which then throws; a cancel ends in the catch below.
        return !progressDlg.cancelled;
    };
    try {
        doc.load(path.c_str(), loadProgress);
        // The observer is added only after a successful load.
        doc.addObserver(getObserver());
        doc.applyViewFilterFlags(mainFrame.app().state().viewFlags);
        workingSetAfterLoad = logProcessMemoryInfo(*mainFrame.logger(), false, *ports().processInfo);
        memoryDifference = static_cast<std::int64_t>(workingSetAfterLoad - workingSetAtConstruction);
        mainFrame.logger()->log("Memory usage diff: %lld bytes (%.3f MBytes)\n",
                                static_cast<long long>(memoryDifference),
                                static_cast<double>(memoryDifference) / (1024.0 * 1024.0));
    } catch (const DesktopErr& e) {
        progressDlg.hide();
        // A half-loaded log is cleared, so a failed open leaves the document empty.
        doc.reset();
        // A cancel by the user closes quietly, without an error box.
        if (e.code != ErrCode::UserCancelled)
            ports().messageBox->show(loadFailureText(path, e), MessageIcon::Error, MessageButtons::Ok);
        return false;
    } catch (...) {
        progressDlg.hide();
        doc.reset();
        ports().messageBox->show("Unknown file error. Aborted TQR parser.", MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
    progressDlg.hide();
    // Focus goes back to the main window, now that the progress dialog has closed.
    mainFrame.activateWindow();
    mainFrame.raise();
    return true;
}

bool ShellDocument::onSaveDocument(const std::string& path)
{
    try {
        // The document's save path (a raw CSV export for a ".csv" name only),
        // with its outcome shown like any export's.
        if (extensionOf(path) == ".csv")
            showExportOutcome(RawCsv, exportAsCsv(doc, path, nullptr));
    } catch (const DesktopErr& e) {
        ports().messageBox->show(failureText("Failed to save document.\n", e), MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
    return true;
}

void ShellDocument::onCloseDocument()
{
    // Removed before the reset, so the frame is not told about the document being cleared.
    doc.removeObserver(getObserver());
    doc.reset();
}

ITQRDocObserver* ShellDocument::getObserver() { return &mainFrame; }

void ShellDocument::showFiltersInPane()
{
    if (FilterPane* pane = mainFrame.filterPane())
        pane->setFilters(doc.filters());
}

void ShellDocument::showFiltersInPaneIfOther()
{
    FilterPane* pane = mainFrame.filterPane();
    // Refills the pane only when it shows different filters, so unchanged filters are not set
    // again.
    if (pane && pane->filterTree().filters() != doc.filters())
        pane->setFilters(doc.filters());
}

void ShellDocument::updateAllViews()
{
    if (listView)
        listView->onUpdate();
}

std::string ShellDocument::promptExportFileName(int format)
{
    const ExportFileRequest r = exportFileRequest(format, doc.path());
    FileDialogRequest request;
    request.filter = r.filter;
    request.defaultExtension = r.extension;
    request.initialName = r.defaultPath;
    // The overwrite question names the files the export writes, which for
    // most formats are not the name chosen here.
    request.confirmOverwrite = false;
    const std::optional<std::string> chosen = ports().fileDialogs->saveFile(request);
    // Both a cancel and an empty name end the export.
    if (!chosen || chosen->empty())
        return {};
    const std::string name = normalisedExportName(format, *chosen);
    // Checks every file the export would write under the normalised name, and asks once for all of
    // those that already exist.
    const std::vector<std::string> existing = existingFiles(exportOutputFiles(format, name));
    if (!existing.empty() &&
        ports().messageBox->show(overwriteQuestion(existing), MessageIcon::Question, MessageButtons::YesNo) !=
            MessageAnswer::Yes)
        return {};
    return name;
}

namespace {

// Runs an export; above 1000 rows in view under a progress dialog.
ExportOutcome runExport(ShellDocument& document, const std::function<ExportOutcome(ProgressCallback)>& run)
{
    // At or below the threshold the export runs with an empty callback and no dialog.
    if (document.model().rowCount() <= kExportProgressRows)
        return run({});
    ExportProgressDlg progressDlg(&document.frame());
    progressDlg.start("Exporting...");
    return run([&progressDlg](std::uint64_t done, std::uint64_t total) {
        progressDlg.setProgress(done, total, "Exported %zu of %zu elements...");
        return !progressDlg.cancelled;
    });
}

} // namespace

void ShellDocument::showExportOutcome(int format, const ExportOutcome& outcome)
{
    showOutcome(exportOutcomeMessage(exportTitle(format), outcome), *ports().messageBox,
                [this](const std::string& line) { mainFrame.setStatusText(line); });
}

void ShellDocument::runDecodedCsvExport(const std::string& path, const std::vector<std::uint32_t>& pgns,
                                        const DecodedCsvOptions& options)
{
    // Unit preferences are read once, before the export starts.
    const UnitPreferences units = unitPreferences();
    showExportOutcome(DecodedCsv, runExport(*this, [&](ProgressCallback p) {
                          return exportAsDecodedCsv(doc, path, &pgns, options, units, p);
                      }));
}

void ShellDocument::runCanFrameAsciiExport(const std::string& path, const std::vector<std::uint32_t>& pgns)
{
    showExportOutcome(CanFrameAscii, runExport(*this, [&](ProgressCallback p) {
                          return exportAsCanFrameAscii(doc, path, &pgns, p);
                      }));
}

void ShellDocument::runN2kAsciiExport(const std::string& path, const std::vector<std::uint32_t>& pgns)
{
    showExportOutcome(N2kAscii, runExport(*this, [&](ProgressCallback p) {
                          return exportAsN2kAscii(doc, path, &pgns, p);
                      }));
}

void ShellDocument::runTqrReExport(const std::string& path)
{
    showExportOutcome(TqrFile, runExport(*this, [&](ProgressCallback p) { return exportAsTqr(doc, path, p); }));
}

bool ShellDocument::askDecodedCsvExport(DecodedCsvOptions& options, std::string& path)
{
    // The options the dialog opens with: no user units, no position, no GPS source, null empty
    // cells, no diagnostic log and no roll-up.
    DecodedCsvOptions preset;
    preset.user_units = false;
    preset.include_position = false;
    preset.gps_source.reset();
    preset.empty_cells_null = true;
    preset.diagnostic_log = false;
    preset.rollup_seconds = 0;
    const auto chosen = mainFrame.app().dialogs().decodedCsvOptions(preset, doc.positionSources(), &mainFrame);
    if (!chosen)
        return false;
    // The file name is asked for only after the options are accepted; cancelling either step
    // writes nothing.
    path = promptExportFileName(DecodedCsv);
    if (path.empty())
        return false;
    options = *chosen;
    return true;
}

void ShellDocument::onFileExport()
{
    const std::optional<int> format = mainFrame.app().dialogs().chooseExportFormat(doc, &mainFrame);
    if (!format)
        return;
    // Checked after the format is chosen, so an empty log still shows the format dialog first.
    if (doc.rowCount() == 0) {
        ports().messageBox->show("There is no data to export.", MessageIcon::Information, MessageButtons::Ok);
        return;
    }
    // The PGN selection is taken once and passed to every export below except MDT CSV and TQR.
    const std::vector<std::uint32_t> pgns = doc.selectedPgns();
    if (*format == DecodedCsv) {
        DecodedCsvOptions options;
        std::string path;
        if (askDecodedCsvExport(options, path))
            runDecodedCsvExport(path, pgns, options);
        return;
    }
    const std::string path = promptExportFileName(*format);
    if (path.empty())
        return;
    switch (*format) {
    case RawCsv: showExportOutcome(RawCsv, exportAsCsv(doc, path, &pgns)); break;
    case CanFrameAscii: runCanFrameAsciiExport(path, pgns); break;
    case N2kAscii: runN2kAsciiExport(path, pgns); break;
    // The raw CSV and MDT CSV exports run without a progress dialog, whatever the row count.
    case MdtCsv: showExportOutcome(MdtCsv, exportMdtAsCsv(doc, path)); break;
    case TqrFile: runTqrReExport(path); break;
    default: break;
    }
}

void ShellDocument::onFileSummary() { mainFrame.app().dialogs().showSummary(summaryRows(doc), &mainFrame); }

void ShellDocument::onToolsPlayback()
{
    if (doc.rowCount() == 0) {
        ports().messageBox->show("There is no data to play back.", MessageIcon::Information, MessageButtons::Ok);
        return;
    }
    // The launcher held by the application runs the dialog, so a test can put its own launcher in
    // its place.
    mainFrame.app().playback().runPlayback(doc, mainFrame.logger(), &mainFrame);
}

} // namespace Velmora::Shell
