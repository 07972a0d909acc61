#pragma once
// The document's export front ends: each checks the file name the user chose,
// logs what it is about to do through the document's logger and runs one
// exporter over all rows in view. Each returns true only when its files were
// written completely; refusals, failures and cancellations return false.
#include <cstdint>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "exports/DecodedCsvOptions.h"

namespace Velmora {

using PgnList = std::vector<uint32_t>;

// Raw CSV: the name must end in exactly ".csv"; writes base + ".n2k.csv" and,
// for sentences, base + ".n183.csv".
bool exportAsCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns);
// Decoded CSV: the name must end in exactly ".csv"; writes base + ".n2kdecoded.csv".
bool exportAsDecodedCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                        const DecodedCsvOptions& options, ProgressCallback progress);
// CAN frame ASCII and N2K ASCII: the name without its extension + ".txt".
bool exportAsCanFrameAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                           ProgressCallback progress);
bool exportAsN2kAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns, ProgressCallback progress);
// A log file of the rows in view, under the name as given.
bool exportAsTqr(const TQRDoc& doc, const std::string& name, ProgressCallback progress);

// MDT sample sets, when the document holds MDT messages: the name as given +
// the file number + ".mdt.csv".
bool exportMdtAsCsv(const TQRDoc& doc, const std::string& name);

// The document's save path: a ".csv" name exports raw CSV; anything else does nothing.
bool exportDocument(const TQRDoc& doc, const char* path);

} // namespace Velmora
