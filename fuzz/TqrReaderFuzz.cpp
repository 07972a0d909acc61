// libFuzzer target: one log file per input, read through the document's own
// file reader, scanned and parsed as a document load does. Any crash,
// sanitizer report, leak or hang is a finding; a DesktopErr is an ordinary
// refusal. Every input is loaded in one piece on one thread; a share of them,
// chosen by their bytes, is loaded in small pieces too (on several threads
// for a share of those), and any difference between the two loads is a
// finding as well.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "document/TQRDocScanner.h"
#include "fuzz/ReaderLoads.h"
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

// Whether the input is also loaded in pieces and compared: one input in
// kComparedShare, by a hash of all its bytes, so that an input is always
// treated alike and a change anywhere in it may move it in or out. The
// comparison costs about five plain loads (a load in small pieces costs
// several times a load in one, and both are taken apart into records): in
// one input in four it still takes nearly half of the target's time.
constexpr uint32_t kComparedShare = 4;

bool compared(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return (h ^ (h >> 16)) % kComparedShare == 0;
}

// Pieces small enough that their borders fall inside tags, escapes, frames,
// sentences and lines, chosen by the input itself. One compared input in
// sixteen is loaded on several threads (the workers are kept from one load
// to the next): on a busy machine each hand-over between threads costs a
// small load several times over, and the pieces' code is the same on one
// thread, which costs none.
Velmora::LoadOptions smallPieces(const uint8_t* data, size_t size)
{
    const uint8_t a = size > 0 ? data[0] : 0;
    const uint8_t b = size > 1 ? data[size - 1] : 0;
    // At most about 16 pieces: each costs a hand-over, and borders in 16
    // places chosen anew by every input still reach every kind of cut.
    const uint64_t piece = std::max<uint64_t>(size <= 4096 ? 1 + a % 16 : 16 + uint64_t(a) * 4, (size + 15) / 16);
    const unsigned threads = b % 16 == 0 ? 2 + (b / 16) % 3u : 1;
    return Velmora::LoadOptions{threads, piece, 1 + uint32_t(b) % 64};
}

// The scan alone, over a copy of the file's bytes with the NUL the reader
// puts after them: every segment must lie inside the unescaped bytes.
void checkScan(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> copy(data, data + size);
    copy.push_back(0);
    Velmora::NullLogger none;
    Velmora::TQRDocScanner scanner(copy.data(), size, none, "fuzz");
    uint64_t end = 0;
    for (const Velmora::TQRSegment& s : scanner.segments()) {
        if (s.offset < end || uint64_t(s.offset) + s.length > scanner.counts().finalSize)
            std::abort();
        end = uint64_t(s.offset) + s.length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!writeInput(data, size))
        std::abort();
    checkScan(data, size);
    // The load as the program runs it (read, scan, parse, rows, view mode,
    // columns and time sources), in one piece on one thread and, for a share
    // of the inputs, in pieces: any difference is a finding. (A document
    // kept from input to input would leave memory of one input to be freed
    // in the next, and libFuzzer would search for leaks after every input.)
    Velmora::TQRDoc doc;
    if (compared(data, size)) {
        const Velmora::LoadOptions pieces = smallPieces(data, size);
        const std::string difference = FuzzReader::loadTwice(doc, inputPath(), pieces);
        if (!difference.empty()) {
            std::fprintf(stderr, "load in pieces of %llu bytes on %u threads differs: %s\n",
                         static_cast<unsigned long long>(pieces.pieceBytes), pieces.threads, difference.c_str());
            std::abort();
        }
    } else {
        FuzzReader::loadOnce(doc, inputPath());
    }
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
    return 0;
}
