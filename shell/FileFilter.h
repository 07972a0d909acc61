#pragma once
// File dialog filters are written as "Label|*.a;*.b|Label|*.c||" in the
// program's texts; the dialogs take "Label (*.a *.b);;Label (*.c)".
#include <string>
#include <string_view>
#include <vector>

namespace Velmora::Shell {

struct FileFilter {
    std::string label;                  // without the pattern list in parentheses
    std::vector<std::string> patterns;  // "*.*" becomes "*"
};

std::vector<FileFilter> parseFileFilter(std::string_view piped);
// The dialog form: each label followed by its patterns in parentheses,
// separated by ";;".
std::string dialogFilter(std::string_view piped);

} // namespace Velmora::Shell
