#pragma once
// The loads of the reader fuzz target and their comparison, built without
// coverage instrumentation: only the reader's own code is for libFuzzer to
// explore.
#include <string>

#include "document/TQRDoc.h"

namespace FuzzReader {

// Loads the file at path in one piece on one thread, then into doc with the
// given pieces and threads; what differs between the two loads, or empty.
std::string loadTwice(Velmora::TQRDoc& doc, const std::string& path, const Velmora::LoadOptions& pieces);

// Loads the file at path into doc in one piece on one thread, as the program
// loads a small log; a refusal (DesktopErr) is an ordinary outcome.
void loadOnce(Velmora::TQRDoc& doc, const std::string& path);

} // namespace FuzzReader
