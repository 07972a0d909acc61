/*
 * Works out the names and files behind Open Multiple and Open Tx/Rx Pair. Path helpers split at
 * the last "/". The pair helpers find the ".rx.tqr" or ".tx.tqr" suffix in any letter case and
 * swap or strip it. freeOutputPath numbers a composite's name until it is free. writeCompositeFile
 * copies the inputs block by block into an atomically written output, calls back after each block
 * and discards the output on a failure or cancel; compositeCreatedText words the success.
 */
#include "shell/FileCommands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/Files.h"
#include "platform/IoResult.h"
#include "platform/OutputFile.h"

namespace Velmora::Shell {

namespace {

constexpr char kRx[] = ".rx.tqr";
constexpr char kTx[] = ".tx.tqr";
// Both suffixes have this length, so either replaces the other in place.
constexpr size_t kSuffixLength = 7;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string withFileName(const std::string& path, const std::string& name)
{
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? name : path.substr(0, cut + 1) + name;
}

} // namespace

std::string fileNameOf(const std::string& path)
{
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folderOf(const std::string& path)
{
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return ".";
    // "/log.tqr" gives the root "/" rather than an empty folder.
    return cut == 0 ? "/" : path.substr(0, cut);
}

TxRxPartner findTxRxPartner(const std::string& path)
{
    const std::string name = fileNameOf(path);
    const std::string lower = lowerCase(name);
    TxRxPartner out;
    const char* replacement = nullptr;
    size_t at = std::string::npos;
    // The lower-case copy has the same length as the name, so a position found in it holds for the
    // original: "Log.RX.TQR" has the suffix at 3 and its partner is "Log.tx.tqr".
    if (endsWith(lower, kRx)) {
        out.isReceived = true;
        at = lower.rfind(kRx);
        replacement = kTx;
    } else if (endsWith(lower, kTx)) {
        at = lower.rfind(kTx);
        replacement = kRx;
    } else {
        return out;
    }
    std::string partnerName = name;
    partnerName.replace(at, kSuffixLength, replacement);
    out.partner = withFileName(path, partnerName);
    return out;
}

std::string mergedPathFor(const std::string& rxPath)
{
    const std::string name = fileNameOf(rxPath);
    const size_t at = lowerCase(name).rfind(kRx);
    // "/d/Boat.Rx.tqr" gives "/d/Boat.merged.tqr"; a name without the suffix is kept whole, so
    // "run.tqr" gives "run.tqr.merged.tqr".
    const std::string stem = at == std::string::npos ? name : name.substr(0, at);
    return withFileName(rxPath, stem + ".merged.tqr");
}

std::string compositeFileName(size_t count, const std::tm& localTime)
{
    char time[128];
    // strftime returns 0 when the text does not fit, so its count bounds the copy.
    const size_t n = std::strftime(time, sizeof time, "%Y%m%d_%H%M%S", &localTime);
    return "Composite_Of_" + std::to_string(count) + "_Files_" + std::string(time, n) + ".tqr";
}

std::string freeOutputPath(const std::string& folder, const std::string& name)
{
    namespace fs = std::filesystem;
    const std::string base = folder == "/" ? folder : folder + "/";
    std::error_code ec;
    std::string candidate = base + name;
    // A check that ends in an error counts as taken, so only a name found absent is returned.
    if (!fs::exists(candidate, ec) && !ec)
        return candidate;
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    // Numbering starts at 2 and keeps the extension after the number: a taken "Composite.tqr"
    // becomes "Composite (2).tqr", then "Composite (3).tqr".
    for (int n = 2;; ++n) {
        candidate = base + stem + " (" + std::to_string(n) + ")" + extension;
        if (!fs::exists(candidate, ec) && !ec)
            return candidate;
    }
}

std::uint64_t totalFileSize(const std::vector<std::string>& paths)
{
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        Platform::InputFile in(path.c_str());
        if (!in.isOpen())
            continue;
        const std::uint64_t size = Platform::fileSize(in);
        // A size of UINT64_MAX marks one that could not be read; it adds nothing.
        if (size != UINT64_MAX)
            total += size;
    }
    return total;
}

CompositeResult writeCompositeFile(const std::vector<std::string>& inputs, const std::string& outputPath,
                                   std::uint64_t total,
                                   const std::function<bool(std::uint64_t, std::uint64_t)>& afterBlock)
{
    CompositeResult result;
    Platform::OutputFile out;
    // Records the file and the system's reason, then returns the result with its outcome still
    // Failed.
    const auto failedAt = [&result](const std::string& path, int error) {
        result.failedFile = path;
        result.reason = error != 0 ? Platform::errorText(error) : "The system gave no reason.";
        return result;
    };
    if (!out.open(outputPath, Platform::OutputFile::Mode::Atomic))
        return failedAt(outputPath, out.error());
    std::vector<std::uint8_t> block(kCompositeBlock, 0);
    for (const std::string& path : inputs) {
        Platform::InputFile in(path.c_str());
        // An input that cannot be opened is listed as skipped; the composite goes on without it.
        if (!in.isOpen()) {
            result.skipped.push_back(path);
            continue;
        }
        for (;;) {
            // Cleared first so that errno after a failed read holds this read's error, not an
            // earlier one.
            errno = 0;
            const std::uint64_t n = in.read(block.data(), block.size());
            if (in.failed()) {
                const int error = errno;
                out.discard();
                return failedAt(path, error);
            }
            if (n == 0)
                break;
            out.write(block.data(), n);
            if (out.failed()) {
                out.discard();
                return failedAt(outputPath, out.error());
            }
            result.bytes += n;
            if (afterBlock && !afterBlock(result.bytes, total)) {
                out.discard();
                result.outcome = CompositeResult::Outcome::Cancelled;
                return result;
            }
            // A short block ends the input without another read that would return 0.
            if (n < block.size())
                break;
        }
        // A file counts as copied only after its last block is written.
        result.copied.push_back(path);
    }
    // The output is moved into place only here, so any earlier return has left no file.
    if (!out.commit())
        return failedAt(outputPath, out.error());
    result.outcome = CompositeResult::Outcome::Written;
    return result;
}

std::string compositeCreatedText(const std::string& name, const CompositeResult& result)
{
    std::string text = "Created composite file \"" + name + "\" from " + std::to_string(result.copied.size()) +
                       " tqr files";
    if (!result.skipped.empty()) {
        text += "\n\nThese files could not be read and were left out:";
        for (const std::string& path : result.skipped)
            text += "\n  " + path;
    }
    return text;
}

} // namespace Velmora::Shell
