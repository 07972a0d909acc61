/*
 * Runs the reader fuzz target's loads: a whole load compared with one in pieces, or one whole load
 * whose refusal is swallowed.
 */
#include "fuzz/ReaderLoads.h"

#include "document/tests/LoadSnapshot.h"
#include "protocol/core/DesktopErr.h"

namespace FuzzReader {

namespace {

// One thread and pieces of 2^40 bytes, so the whole file forms one piece.
const Velmora::LoadOptions kWhole{1, uint64_t(1) << 40, 0};

} // namespace

std::string loadTwice(Velmora::TQRDoc& doc, const std::string& path, const Velmora::LoadOptions& pieces)
{
    const DocTest::LoadSnapshot whole = DocTest::takeLoadSnapshot(path, kWhole);
    const DocTest::LoadSnapshot split = DocTest::takeLoadSnapshot(doc, path, pieces);
    // Empty when the two loads match.
    return split.differenceFrom(whole);
}

void loadOnce(Velmora::TQRDoc& doc, const std::string& path)
{
    doc.setLoadOptions(kWhole);
    try {
        doc.load(path.c_str(), nullptr);
    } catch (const Velmora::DesktopErr&) {
    }
}

} // namespace FuzzReader
