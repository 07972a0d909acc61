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
// - the writer follows the reader's clock, so that each time tag leaves room
//   for what the messages' own device clocks add on reading;
// - fast-packet frames hidden from view between the first and the last row
//   are written too (they stay hidden when the file is read), so that the
//   device clocks they carry move the reader's clock where they moved it
//   before; a reassembled message the reader rebuilds from the frames written
//   is not written again, any other is written as itself;
// - description tags go out as description tags and raw chunks as raw
//   traffic (not wrapped as frames, which would read back as bad frames); a
//   chunk that the reader would take for something else there (the start of
//   a frame cut off, which it joins to the next raw bytes) goes out in a tag
//   whose payload is read as raw traffic on its own; a chunk whose end the
//   reader would take for a line or a message when reading it alone (the
//   bytes that followed it in the source made that invalid) goes out in such
//   a tag together with the message written after it, when the two read back
//   as they were;
// - a CAN packet whose own 16-bit clock would carry it past its time (one of
//   a CAN frame ASCII recording after a serial one, say), or that stands
//   where a line of the log moved the clock of the serial carriers' device
//   times on, goes out as a line whose reading goes to that other clock:
//   an "Rx "/"Tx " line, or a CAN frame ASCII line for fewer than eight
//   data bytes;
// - a message whose serial checksum failed goes out framed with a failing
//   checksum, so it never reads back as a trusted message;
// - the file's own time and version tags are not copied, since the writer
//   writes its own;
// - a row without direction after one with a direction writes a tag that
//   clears it;
// - when the document has a clock time source, times are absolute UTC ticks
//   whatever source is selected.
// Where no time tag can bring a row to its time (a device clock in the
// bytes would carry it past it, as when messages filtered out of view
// advanced that clock), the row is written all the same, the file loads it
// back later, and the export warns with the number of such rows. It warns too when the reader will rebuild
// fast packets that were no rows, from frames that were, and when rows will
// load back as other rows (raw chunks that nothing written after them keeps
// whole, say).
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

    // After exportDocument: the rows of the range (description tags among
    // them; the version and time tags, which the writer writes anew, not)
    // that load back at another time than they had.
    uint64_t movedRows() const { return moved; }
    // After exportDocument: the reassembled fast packets that were no rows of
    // the range (one past its end, say) but load back as rows, since all
    // their frames were rows of it. They follow the last of their frames.
    uint64_t addedRows() const { return added; }
    // After exportDocument: the rows of the range that load back as other
    // rows, of another kind or several. A raw chunk that the reader would cut
    // otherwise read on its own (the bytes that followed it in the source
    // made a line it ends in invalid), when nothing written after it keeps
    // it whole; a reassembled message written as itself whose layout the
    // reader refuses in a frame tag.
    uint64_t changedRows() const { return changed; }

private:
    struct Run;

    std::string path;
    TQRDoc::iterator begin;
    TQRDoc::iterator end;
    Platform::OutputFile output;
    uint64_t base = 0;
    ExportOutcome outcome_;
    uint64_t moved = 0;
    uint64_t added = 0;
    uint64_t changed = 0;
};

} // namespace Velmora
