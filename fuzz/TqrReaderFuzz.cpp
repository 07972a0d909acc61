// libFuzzer target: one log file per input, read from disk, scanned and parsed
// as a document load does. Any crash, sanitizer report, leak or hang is a
// finding; a DesktopErr is an ordinary refusal.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/TQRDoc.h"
#include "document/TQRDocScanner.h"
#include "protocol/DesktopErr.h"

namespace {

const std::string& inputPath()
{
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string p = std::string(base && *base ? base : "/tmp") + "/velmora-fuzz-" +
                        std::to_string(::getpid()) + ".tqr";
        return p;
    }();
    return path;
}

bool writeInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(inputPath().c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!writeInput(data, size))
        std::abort();
    Velmora::TQRDoc doc;
    try {
        doc.readDocument(inputPath().c_str());
        Velmora::TQRDocScanner scanner(&doc);
        // Every segment must lie inside the unescaped bytes.
        uint64_t end = 0;
        for (const Velmora::TQRSegment& s : scanner.segments()) {
            if (s.offset < end || uint64_t(s.offset) + s.length > scanner.counts().finalSize)
                std::abort();
            end = uint64_t(s.offset) + s.length;
        }
    } catch (const DesktopErr&) {
    }
    return 0;
}
