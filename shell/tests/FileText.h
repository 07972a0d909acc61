#pragma once
// The bytes of a file as a text, empty when it cannot be read.
#include <fstream>
#include <sstream>
#include <string>

namespace Velmora::ShellTest {

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace Velmora::ShellTest
