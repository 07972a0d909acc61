#pragma once
// The file work behind Open Multiple and Open Tx/Rx Pair, apart from their
// dialogs: the names of a received/transmitted pair and of the merged file,
// and the composite file that joins several logs byte for byte.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace Velmora::Shell {

struct TxRxPartner {
    std::string partner;     // empty when the name is not one of a pair
    bool isReceived = false; // the given file is the received one
};

// The other file of a pair named base.rx.tqr / base.tx.tqr (any letter case);
// the replaced suffix is written in lower case.
TxRxPartner findTxRxPartner(const std::string& path);
// The merged file beside the received one: its name up to the last ".rx.tqr"
// (any case) followed by ".merged.tqr".
std::string mergedPathFor(const std::string& rxPath);

// "Composite_Of_<count>_Files_<%Y%m%d_%H%M%S>.tqr".
std::string compositeFileName(size_t count, const std::tm& localTime);
// The path in the folder for the name, or, when a file of that name exists,
// the first of "<stem> (2).tqr", "<stem> (3).tqr", ... that does not: a
// composite never replaces a file, least of all one of its inputs.
std::string freeOutputPath(const std::string& folder, const std::string& name);

// The folder of a path ("." for a bare name).
std::string folderOf(const std::string& path);
// The last component of a path.
std::string fileNameOf(const std::string& path);

// Bytes of the files that can be opened; the others add nothing.
std::uint64_t totalFileSize(const std::vector<std::string>& paths);

// Copies in blocks of this size.
inline constexpr size_t kCompositeBlock = 65536;
// More input than this shows progress.
inline constexpr std::uint64_t kCompositeProgressThreshold = 0xA00000;

struct CompositeResult {
    enum class Outcome { Written, Cancelled, Failed };
    Outcome outcome = Outcome::Failed;
    std::vector<std::string> copied;  // inputs copied, in order
    std::vector<std::string> skipped; // inputs that could not be opened
    std::uint64_t bytes = 0;
    // On failure: the file that could not be written (or read) and the
    // system's reason, in plain words.
    std::string failedFile;
    std::string reason;
};

// Joins the inputs in order into the output, written under a temporary name
// and moved into place only when whole: a cancelled or failed copy leaves no
// file. `afterBlock` (copied, total) runs after every block; false cancels.
CompositeResult writeCompositeFile(const std::vector<std::string>& inputs, const std::string& outputPath,
                                   std::uint64_t total,
                                   const std::function<bool(std::uint64_t, std::uint64_t)>& afterBlock);

// The message after a composite file was written and opened.
std::string compositeCreatedText(const std::string& name, const CompositeResult& result);

} // namespace Velmora::Shell
