#include "fuzz/ReaderLoads.h"

#include "document/tests/LoadSnapshot.h"

namespace FuzzReader {

std::string loadTwice(Velmora::TQRDoc& doc, const std::string& path, const Velmora::LoadOptions& pieces)
{
    const DocTest::LoadSnapshot whole = DocTest::takeLoadSnapshot(path, Velmora::LoadOptions{1, uint64_t(1) << 40, 0});
    const DocTest::LoadSnapshot split = DocTest::takeLoadSnapshot(doc, path, pieces);
    return split.differenceFrom(whole);
}

} // namespace FuzzReader
