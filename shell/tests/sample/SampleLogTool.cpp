// Writes the sample logs: velmora_sample_log <folder>, or with a size in
// MiB (velmora_sample_log --megabytes N <file>) one large log for trying
// the program on big files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shell/tests/sample/SampleLog.h"

namespace {

// Truncates any existing file. Checking the stream only after close() means a failed open, write
// or final flush all report the path and return false.
bool save(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "Cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Measures the bytes per second of a one-minute full log and scales it up to N MiB. The +1
    // covers the truncated fraction, and a non-numeric N reads as 0, giving one second.
    if (argc == 4 && std::strcmp(argv[1], "--megabytes") == 0) {
        const unsigned long megabytes = std::strtoul(argv[2], nullptr, 10);
        const double bytesPerSecond = static_cast<double>(Velmora::Sample::sampleLog(60).size()) / 60.0;
        const auto seconds = static_cast<std::uint32_t>(static_cast<double>(megabytes) * 1048576.0 / bytesPerSecond) + 1;
        return save(argv[3], Velmora::Sample::sampleLog(seconds)) ? 0 : 1;
    }
    // A wrong argument count prints usage and exits with 2, apart from the write failures that
    // exit with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder> | --megabytes N <file>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The && chain stops at the first file that cannot be written.
    const bool ok = save(folder + "/sample.tqr", Velmora::Sample::mixedSampleLog(180)) &&
                    save(folder + "/sample.rx.tqr", Velmora::Sample::sampleReceivedLog(60)) &&
                    save(folder + "/sample.tx.tqr", Velmora::Sample::sampleTransmittedLog(60));
    return ok ? 0 : 1;
}
