#pragma once
// Writing log files, and merging a received and a transmitted log into one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "document/TqrFormat.h"
#include "exports/DocumentExports.h"
#include "platform/OutputFile.h"
#include "protocol/core/Logger.h"

namespace Velmora {

class TQRElement;

// Writes the records of a log file: escaped tags and raw traffic.
class TqrWriter {
public:
    explicit TqrWriter(Platform::OutputFile& out) : file(out) {}

    // Every byte, each escape byte written twice.
    void writeEscaped(const uint8_t* bytes, size_t length);
    void writeTag(uint8_t type, const uint8_t* payload, size_t length);
    // 100-ns ticks, little-endian.
    void writeTimeTag(uint64_t ticks);
    void writeVersionTag();
    // TqrDirection::Received or Transmitted.
    void writeDirectionTag(uint8_t payload);
    // An element's bytes: a sentence as raw traffic, a message whose serial
    // checksum failed as such a frame again, anything else in a frame tag;
    // nothing for an element without bytes.
    void writeElementData(const TQRElement& element);
    // A message in its serial framing with a checksum that fails, as raw
    // traffic: read back, it is again a frame whose checksum failed, never a
    // trusted message.
    void writeFailedChecksumFrame(const uint8_t* message, size_t length);

private:
    Platform::OutputFile& file;
};

// One row of either file of a pair.
struct MergeRecord {
    const TQRDoc* document = nullptr;
    uint64_t row = 0;
    uint64_t time = 0;     // 100-ns ticks
    uint8_t direction = 0; // 1 received, 2 transmitted
    uint32_t sequence = 0; // the row's index within its own document
};

// Merges a log of received and a log of transmitted traffic into one log
// ordered by time, with direction tags.
class TxRxMergeJob {
public:
    TxRxMergeJob(std::string rxPath, std::string txPath, std::string outputPath);
    ~TxRxMergeJob();
    TxRxMergeJob(const TxRxMergeJob&) = delete;
    TxRxMergeJob& operator=(const TxRxMergeJob&) = delete;

    void writeTimeTag(uint64_t ticks);
    void writeEscaped(const uint8_t* bytes, size_t length);

    std::string rxPath;
    std::string txPath;
    std::string outputPath;
    // Written under a temporary name and moved into place only when complete,
    // so a failed or cancelled merge leaves an earlier merged file untouched.
    Platform::OutputFile output;
    // What the merge did, for the user.
    ExportOutcome outcome;
};

// True when the merged file was written completely. Load failures (DesktopErr
// with the failing file as its context; -485 for a cancelled load) pass to
// the caller before any output is opened.
bool mergeTxRx(TxRxMergeJob& job, LoggerPtr logger, ProgressCallback progress);

// Appends one record per row in view, with absolute times when the document
// has a clock time source (which it then selects).
void collectMergeRecords(TQRDoc& document, uint8_t direction, std::vector<MergeRecord>& records);

// By time, then by index within the own file; ties keep their order.
void sortMergeRecords(std::vector<MergeRecord>& records);

} // namespace Velmora
