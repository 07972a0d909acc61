#pragma once
// The version information of a program file: the fixed numbers and the
// twelve standard strings of the string table that best fits the user's
// language.
#include <array>
#include <cstdint>
#include <string>

#include "shell/Ports.h"

namespace Velmora {

class FileVersion {
public:
    explicit FileVersion(Shell::IVersionSource& source);
    virtual ~FileVersion() = default;

    // Empties the texts and sets both versions to 0.
    virtual void clear();

    // The running program's own file.
    bool loadFromModule();
    // False for a file without version information, an unreadable one or one
    // whose fixed part is not 52 bytes; the texts then stay empty.
    bool loadFromFile(const std::string& path);
    std::string getFileVersion() const { return fileVersion; }
    // The value at prefix + key, or the empty text.
    static std::string queryString(const std::string& prefix, const std::string& key,
                                   const Shell::VersionResource& block);

    // The string table's sub-block for the translation that best fits the
    // user's language, "\\StringFileInfo\\LLLLCCCC\\"; empty without translations.
    static std::string stringTablePrefix(const Shell::VersionResource& block, std::uint16_t userLanguage);

    std::string companyName;
    std::string fileDescription;
    std::string fileVersion;
    std::string internalName;
    std::string legalCopyright;
    std::string originalFileName;
    std::string productName;
    std::string productVersion;
    std::string comments;
    std::string legalTrademarks;
    std::string privateBuild;
    std::string specialBuild;

    std::uint32_t fileFlagsMask = 0;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOs = 0;
    std::uint32_t fileType = 0;
    std::uint32_t fileSubtype = 0;
    // Least significant word first: version 1.2.3.4 is {4, 3, 2, 1}.
    std::array<std::uint16_t, 4> fileVersionParts {};
    std::array<std::uint16_t, 4> productVersionParts {};
    std::array<std::uint32_t, 2> fileDate {};

private:
    Shell::IVersionSource& source;
};

} // namespace Velmora
