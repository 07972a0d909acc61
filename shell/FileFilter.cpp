/*
 * Turns a piped filter such as "Text (*.txt)|*.txt;*.log|All Files (*.*)|*.*||" into label and
 * pattern pairs, then into a single string of "Label (patterns)" entries joined by ";;".
 */
#include "shell/FileFilter.h"

namespace Velmora::Shell {

namespace {

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // Empty parts are kept, so "a||" splits into "a", "" and "".
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

std::string trimmed(std::string_view s)
{
    // Only spaces are trimmed; a part of nothing but spaces becomes empty.
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos)
        return {};
    const size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

} // namespace

std::vector<FileFilter> parseFileFilter(std::string_view piped)
{
    std::vector<FileFilter> out;
    const std::vector<std::string> parts = split(piped, '|');
    // Parts are read in label and pattern pairs; an odd last part has no patterns and is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty())
            break; // the closing "||"
        FileFilter f;
        std::string label = parts[i];
        // The label usually repeats its patterns: "Text Files (*.txt)".
        if (!label.empty() && label.back() == ')') {
            const size_t open = label.rfind('(');
            if (open != std::string::npos)
                label = label.substr(0, open);
        }
        f.label = trimmed(label);
        for (const std::string& p : split(parts[i + 1], ';')) {
            std::string pattern = trimmed(p);
            // The catch-all "*.*" becomes "*": kCsvFilter turns into "Comma Separated Variable
            // (*.csv);;All Files (*)".
            if (pattern == "*.*")
                pattern = "*";
            if (!pattern.empty())
                f.patterns.push_back(pattern);
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::string dialogFilter(std::string_view piped)
{
    std::string out;
    for (const FileFilter& f : parseFileFilter(piped)) {
        if (!out.empty())
            out += ";;";
        out += f.label;
        out += " (";
        for (size_t i = 0; i < f.patterns.size(); ++i) {
            if (i)
                out += ' ';
            out += f.patterns[i];
        }
        out += ')';
    }
    return out;
}

} // namespace Velmora::Shell
