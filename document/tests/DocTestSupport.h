/*
 * Each test gets its own directory, made by mkdtemp under the system temp path; file() joins names
 * onto it, write() also fills the file, and the destructor deletes the whole tree.
 */
#pragma once
// A scratch folder for the document tests that removes itself.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/LogWriter.h"

namespace DocTest {

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-doc-XXXXXX").string();
        // mkdtemp fills in the X's in place; if it fails, dir stays empty and the destructor
        // removes nothing.
        if (mkdtemp(pattern.data()))
            dir = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::string path = file(name);
        Velmora::Test::writeFile(path, bytes);
        return path;
    }
    std::filesystem::path dir;
};

} // namespace DocTest
