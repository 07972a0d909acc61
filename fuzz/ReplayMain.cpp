// Runs one fuzz target, outside libFuzzer, over every file of the folders (or
// the files) named on its command line: the test build links each target
// with this driver and replays the target's seeds and the inputs that once
// made it fail (fuzz/regressions/<target>/) under its sanitizers, so that a
// fixed finding stays fixed. A finding aborts the process as it would the
// fuzzer; a folder or file that cannot be read, or a run with no input at
// all, fails too, so that a wrong path does not pass as an empty one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that need one-time set-up; libFuzzer calls it first.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The inputs named by one argument, in name order; files whose name starts
// with a point (a folder's placeholder) are not inputs.
bool collect(const fs::path& path, std::vector<fs::path>& inputs)
{
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error)) {
        std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", path.c_str());
        return false;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(path, error))
        if (e.is_regular_file() && e.path().filename().string().rfind('.', 0) != 0)
            found.push_back(e.path());
    if (error) {
        std::fprintf(stderr, "replay: cannot list %s: %s\n", path.c_str(), error.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

// Runs the target once over the bytes of one file, in a buffer of exactly
// their size, as libFuzzer hands them over, so that a read past them shows.
bool replay(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    // Named before the run, so that the last name in the output is the input
    // of a finding.
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
    std::fflush(stderr);
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder or file>...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    bool ok = true;
    for (int i = 1; i < argc; ++i)
        ok = collect(argv[i], inputs) && ok;
    for (const fs::path& input : inputs)
        ok = replay(input) && ok;
    std::fprintf(stderr, "replay: %zu inputs run\n", inputs.size());
    if (inputs.empty())
        std::fprintf(stderr, "replay: no input found\n");
    return ok && !inputs.empty() ? 0 : 1;
}
