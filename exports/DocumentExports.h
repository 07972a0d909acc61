#pragma once
// The document's export front ends: each checks the file name the user chose,
// logs what it is about to do through the document's logger and runs one
// exporter over all rows in view. Each returns its outcome, which is a
// success only when its files were written completely; refusals, failures
// and cancellations are none.
#include <cstdint>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "exports/DecodedCsvOptions.h"
#include "platform/OutputFile.h"
#include "protocol/n2k/UnitPreferences.h"

namespace Velmora {

using PgnList = std::vector<uint32_t>;

// What an export did, told to its caller so that the user can be shown it;
// the log gets its own lines as before.
struct ExportOutcome {
    enum class Result {
        Written,   // every file complete and in place
        Cancelled, // stopped by the user; `files` holds what was kept
        Refused,   // not started: no name, a name it cannot take, nothing to export
        Failed,    // a file could not be opened or written; earlier files untouched
    };
    Result result = Result::Failed;
    // The files this export put in place, in the order it wrote them.
    std::vector<std::string> files;
    // The file that failed (empty for a refusal) and why, in plain words:
    // the system's reason where there is one.
    std::string failedFile;
    std::string reason;
    // What the user should know of files that were written all the same
    // (rows that will load back otherwise than they were shown); may be empty.
    std::string note;

    bool written() const { return result == Result::Written; }
    explicit operator bool() const { return written(); }
};

// Marks the outcome failed at the file, with the system's reason it kept.
void noteFileFailure(ExportOutcome& outcome, const Platform::OutputFile& file);

// Raw CSV: the name must end in exactly ".csv"; writes base + ".n2k.csv" and,
// for sentences, base + ".n183.csv".
ExportOutcome exportAsCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns);
// Decoded CSV: the name must end in exactly ".csv"; writes base + ".n2kdecoded.csv",
// in userUnits when the options ask for the user's units.
ExportOutcome exportAsDecodedCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                                 const DecodedCsvOptions& options, const UnitPreferences& userUnits,
                                 ProgressCallback progress);
// CAN frame ASCII and N2K ASCII: the name without its extension + ".txt".
ExportOutcome exportAsCanFrameAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                                    ProgressCallback progress);
ExportOutcome exportAsN2kAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                               ProgressCallback progress);
// A log file of the rows in view, under the name as given.
ExportOutcome exportAsTqr(const TQRDoc& doc, const std::string& name, ProgressCallback progress);

// MDT sample sets, when the document holds MDT messages: the name as given +
// the file number + ".mdt.csv".
ExportOutcome exportMdtAsCsv(const TQRDoc& doc, const std::string& name);

// The document's save path: a ".csv" name exports raw CSV; anything else does nothing.
bool exportDocument(const TQRDoc& doc, const char* path);

} // namespace Velmora
