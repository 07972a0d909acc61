// libFuzzer target: one log file per input, read from disk, scanned and parsed
// as a document load does. Any crash, sanitizer report, leak or hang is a
// finding; a DesktopErr is an ordinary refusal.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "document/TQRDocScanner.h"
#include "protocol/core/DesktopErr.h"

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
        {
            // The scan alone, over a copy of the buffer: every segment must lie
            // inside the unescaped bytes.
            std::vector<uint8_t> copy(doc.data(), doc.data() + doc.size() + 1);
            Velmora::NullLogger none;
            Velmora::TQRDocScanner scanner(copy.data(), doc.size(), none, "fuzz");
            uint64_t end = 0;
            for (const Velmora::TQRSegment& s : scanner.segments()) {
                if (s.offset < end || uint64_t(s.offset) + s.length > scanner.counts().finalSize)
                    std::abort();
                end = uint64_t(s.offset) + s.length;
            }
        }
        // The load as the program runs it: read again, scan, parse, rows,
        // view mode, columns and time sources.
        doc.load(inputPath().c_str(), [](uint64_t done, uint64_t total) {
            if (done > total)
                std::abort();
            return true;
        });
        // Touch every byte of every element, so that a reference outside the
        // buffer or a freed copy shows up under the sanitizers.
        unsigned sum = 0;
        for (uint32_t i = 0; i < doc.elementCount(); ++i) {
            const Velmora::TQRElement e = doc.elementAt(i);
            for (uint16_t k = 0; k < e.length(); ++k)
                sum += e.data()[k];
            // The one-line text decodes what the element carries.
            sum += unsigned(e.description().size());
        }
        for (auto it = doc.begin(); it != doc.end(); ++it)
            sum += (*it).length() + unsigned(it.timestamp().value());
        volatile unsigned sink = sum;
        (void)sink;
    } catch (const DesktopErr&) {
    }
    return 0;
}
