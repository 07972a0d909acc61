#pragma once
// One open log: the document model and what ties it to the shell. Opening
// loads the model under a progress dialog, registers the main window as the
// model's observer and applies the application's view filters; failures are
// reported in message boxes. It carries the document's commands Export,
// Summary and Playback (which opens the Playback dialog through the
// application's launcher).
#include <cstdint>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "exports/DecodedCsvOptions.h"
#include "exports/DocumentExports.h"

namespace Velmora::Shell {

class DocListView;
class MainFrame;

class ShellDocument {
public:
    // Hands the model the application's message log and notes the memory in use.
    explicit ShellDocument(MainFrame& frame);
    ~ShellDocument();
    ShellDocument(const ShellDocument&) = delete;
    ShellDocument& operator=(const ShellDocument&) = delete;

    // File New: never makes a document (internal messages are hidden from then on).
    static bool onNewDocument();
    // True when the file was loaded; otherwise the user has been told why
    // (a cancelled load says nothing).
    bool onOpenDocument(const std::string& path);
    // Save: a ".csv" name exports raw CSV, any other does nothing.
    bool onSaveDocument(const std::string& path);
    void onCloseDocument();

    void onFileExport();
    void onFileSummary();
    void onToolsPlayback();

    // The save dialog for a format, proposing a name from the document's;
    // the name the export takes, or empty when the user cancelled.
    std::string promptExportFileName(int format);

    // Tells the user what an export of the format did: a status-bar line for
    // what was written, a message box naming the file and reason of a failure.
    void showExportOutcome(int format, const ExportOutcome& outcome);
    // The exports that show progress for more than 1000 rows in view.
    void runDecodedCsvExport(const std::string& path, const std::vector<std::uint32_t>& pgns,
                             const DecodedCsvOptions& options);
    void runCanFrameAsciiExport(const std::string& path, const std::vector<std::uint32_t>& pgns);
    void runN2kAsciiExport(const std::string& path, const std::vector<std::uint32_t>& pgns);
    void runTqrReExport(const std::string& path);
    // The Decoded CSV Options dialog over the view's position sources, then
    // the save dialog; nothing when either is cancelled.
    bool askDecodedCsvExport(DecodedCsvOptions& options, std::string& path);

    ITQRDocObserver* getObserver();
    // The Filter View shows this document's filters.
    void showFiltersInPane();
    // The same, unless it shows them already (a focus change).
    void showFiltersInPaneIfOther();
    // Every view of the document reads it again.
    void updateAllViews();

    TQRDoc& model() { return doc; }
    const std::string& path() const { return docPath; }
    MainFrame& frame() { return mainFrame; }
    void setView(DocListView* view) { listView = view; }
    DocListView* view() const { return listView; }

private:
    MainFrame& mainFrame;
    std::uint64_t workingSetAtConstruction = 0;
    std::uint64_t workingSetAfterLoad = 0;
    std::int64_t memoryDifference = 0;
    std::string docPath;
    TQRDoc doc;
    DocListView* listView = nullptr;
};

} // namespace Velmora::Shell
