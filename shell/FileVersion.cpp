/*
 * Reads a program file's version resource through an injected IVersionSource and fills the public
 * fields of FileVersion. loadFromFile empties the texts and asks the source for the block, then
 * rejects a fixed part of the wrong size. It picks one translation's string table with
 * stringTablePrefix and copies twelve keyed strings out of it with queryString. Last, it decodes
 * the fixed part as little-endian 32-bit words. loadFromModule does the same for the path the
 * source reports for the running program.
 */
#include "shell/FileVersion.h"

#include <cstdio>
#include <functional>

namespace Velmora {

namespace {

// loadFromFile requires the fixed part to be exactly this size. That check keeps every read32
// below inside the buffer; the highest one, at offset 48, reads bytes 48 to 51.
constexpr size_t kFixedInfoSize = 52;

// Little-endian: bytes 01 02 03 04 starting at `at` give 0x04030201. The caller must ensure that
// at + 3 is in range.
std::uint32_t read32(const std::vector<std::uint8_t>& bytes, size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

// The four words of a version stored as (most significant half, least
// significant half), least significant word first.
std::array<std::uint16_t, 4> versionParts(std::uint32_t ms, std::uint32_t ls)
{
    // Example: ms 0x00010002 and ls 0x00030004 give {4, 3, 2, 1}, which is version 1.2.3.4.
    return {static_cast<std::uint16_t>(ls), static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ms),
            static_cast<std::uint16_t>(ms >> 16)};
}

} // namespace

FileVersion::FileVersion(Shell::IVersionSource& source) : source(source) {}

void FileVersion::clear()
{
    // Only the texts and the two version arrays are reset here; loadFromFile sets the flag, type
    // and date fields itself.
    for (std::string* text : {&companyName, &fileDescription, &fileVersion, &internalName, &legalCopyright,
                              &originalFileName, &productName, &productVersion, &comments, &legalTrademarks,
                              &privateBuild, &specialBuild})
        text->clear();
    fileVersionParts = {};
    productVersionParts = {};
}

bool FileVersion::loadFromModule() { return loadFromFile(source.programPath()); }

std::string FileVersion::stringTablePrefix(const Shell::VersionResource& block, std::uint16_t user)
{
    const auto& list = block.translations;
    if (list.empty())
        return {};
    // The tests are tried in order, and each one scans the whole translation list, so an earlier
    // test beats list order. The order is: the exact user language, the same low byte as the user
    // language, language 0, low byte 0, language 9, low byte 9, then any translation. Because of
    // the last test, a non-empty list always yields a prefix.
    const std::function<bool(std::uint16_t)> steps[] = {
        [user](std::uint16_t l) { return l == user; },
        [user](std::uint16_t l) { return (l & 0xFF) == (user & 0xFF); },
        [](std::uint16_t l) { return l == 0; },
        [](std::uint16_t l) { return (l & 0xFF) == 0; },
        [](std::uint16_t l) { return l == 9; },
        [](std::uint16_t l) { return (l & 0xFF) == 9; },
        [](std::uint16_t) { return true; },
    };
    for (const auto& matches : steps) {
        for (const auto& [language, codePage] : list) {
            if (matches(language)) {
                char prefix[64];
                // Each half is four upper-case hex digits: language 0x1234 with code page 0x00AB
                // gives "\StringFileInfo\123400AB\".
                std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\", unsigned(language),
                              unsigned(codePage));
                return prefix;
            }
        }
    }
    return {};
}

std::string FileVersion::queryString(const std::string& prefix, const std::string& key,
                                     const Shell::VersionResource& block)
{
    auto it = block.strings.find(prefix + key);
    return it == block.strings.end() ? std::string() : it->second;
}

bool FileVersion::loadFromFile(const std::string& path)
{
    clear();
    Shell::VersionResource block;
    if (!source.read(path, block))
        return false;
    // A block without a fixed part passes this check. A block whose fixed part has another size
    // fails, after the texts were already emptied.
    if (block.fixedInfo && block.fixedInfo->size() != kFixedInfoSize)
        return false;

    // An empty prefix (no translations) leaves all twelve texts empty, and the call can still
    // succeed.
    const std::string prefix = stringTablePrefix(block, source.userLanguage());
    if (!prefix.empty()) {
        // fields and keys are parallel arrays: the i-th key fills the i-th field, so both must
        // keep the same order.
        std::string* fields[] = {&companyName,   &fileDescription, &fileVersion,    &internalName,
                                 &legalCopyright, &originalFileName, &productName,   &productVersion,
                                 &comments,      &legalTrademarks, &privateBuild,   &specialBuild};
        static const char* const keys[] = {"CompanyName",  "FileDescription", "FileVersion", "InternalName",
                                           "LegalCopyright", "OriginalFileName", "ProductName", "ProductVersion",
                                           "Comments",     "LegalTrademarks", "PrivateBuild", "SpecialBuild"};
        for (size_t i = 0; i < std::size(keys); ++i)
            *fields[i] = queryString(prefix, keys[i], block);
    }

    if (block.fixedInfo) {
        const auto& f = *block.fixedInfo;
        fileVersionParts = versionParts(read32(f, 8), read32(f, 12));
        productVersionParts = versionParts(read32(f, 16), read32(f, 20));
        fileFlagsMask = read32(f, 24);
        fileFlags = read32(f, 28);
        fileOs = read32(f, 32);
        fileType = read32(f, 36);
        fileSubtype = read32(f, 40);
        // The word at offset 48 is stored first and the word at offset 44 second.
        fileDate = {read32(f, 48), read32(f, 44)};
    } else {
        // Without a fixed part the numbers are zeroed here; clear() has already zeroed the version
        // arrays.
        fileFlagsMask = fileFlags = fileOs = fileType = fileSubtype = 0;
        fileDate = {};
    }
    return true;
}

} // namespace Velmora
