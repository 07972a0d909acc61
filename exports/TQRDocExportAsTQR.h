#pragma once
// Re-export of a document's rows as a log file that loads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/TQRDoc.h"
#include "exports/DocumentExports.h"
#include "platform/OutputFile.h"
#include "protocol/core/Logger.h"

namespace Velmora {

// Writes a range of a document's rows as a new log file, in the layout of the
// Tx/Rx merge: an opening time tag and version tag, then per row a direction
// tag where the direction changes, a time tag and the row's bytes.
//
// Loaded back, the file gives the same rows with the same kinds, directions
// and times, and exporting that again writes the same bytes:
// - description tags go out as description tags and raw chunks as raw
//   traffic (not wrapped as frames, which would read back as bad frames);
// - a message whose serial checksum failed goes out framed with a failing
//   checksum, so it never reads back as a trusted message;
// - the file's own time and version tags are not copied, since the writer
//   writes its own;
// - a row without direction after one with a direction writes a tag that
//   clears it;
// - when the document has a clock time source, times are absolute UTC ticks
//   whatever source is selected.
class TQRDocExportAsTQR {
public:
    TQRDocExportAsTQR(std::string path, TQRDoc::iterator begin, TQRDoc::iterator end);
    ~TQRDocExportAsTQR();
    TQRDocExportAsTQR(const TQRDocExportAsTQR&) = delete;
    TQRDocExportAsTQR& operator=(const TQRDocExportAsTQR&) = delete;

    // True when the whole file was written. The file is written under a
    // temporary name and moved into place only then: a failed or cancelled
    // export leaves no partial file and an earlier file of the name untouched.
    bool exportDocument(LoggerPtr logger, ProgressCallback progress);
    // What the last export did.
    const ExportOutcome& outcome() const { return outcome_; }

    void writeTimeTag(uint64_t ticks);
    void writeEscaped(const uint8_t* bytes, size_t length);

    // The time a row's tag carries: element time plus the clock base.
    uint64_t rowTicks(const TQRDoc::iterator& row) const;

private:
    std::string path;
    TQRDoc::iterator begin;
    TQRDoc::iterator end;
    Platform::OutputFile output;
    uint64_t base = 0;
    ExportOutcome outcome_;
};

} // namespace Velmora
