// libFuzzer target: one log file per input, read through the document's own
// file reader, scanned and parsed as a document load does. Any crash, sanitizer report, leak or hang is a
// finding; a DesktopErr is an ordinary refusal.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "document/TQRDocScanner.h"
#include "protocol/core/DesktopErr.h"

namespace {

// The input lives in one anonymous in-memory file of the process, rewritten
// for each input and opened by its /proc path: no file is written to a file
// system or left behind, and the kernel has little to do.
int inputFd()
{
    static const int fd = ::memfd_create("velmora-fuzz.tqr", 0);
    return fd;
}

const std::string& inputPath()
{
    static const std::string path = "/proc/self/fd/" + std::to_string(inputFd());
    return path;
}

bool writeInput(const uint8_t* data, size_t size)
{
    const int fd = inputFd();
    if (fd < 0 || ::ftruncate(fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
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
        // The rest of the load as the program runs it: scan, parse, rows,
        // view mode, columns and time sources.
        doc.parse([](uint64_t done, uint64_t total) {
            if (done > total)
                std::abort();
            return true;
        });
        doc.buildTimeSources();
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
