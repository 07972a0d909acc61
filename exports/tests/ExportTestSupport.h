#pragma once
// Shared pieces of the export tests: a document built in code, file reads,
// a scratch folder, a file size limit and a comma-decimal locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "document/TQRDoc.h"
#include "document/TQRElement.h"
#include "document/tests/DocTestSupport.h"
#include "protocol/ktf/MsgVariant.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RecordingLogger.h"

namespace ExportTest {

using Velmora::Test::Bytes;

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names of the files in a folder, sorted.
inline std::vector<std::string> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A document whose elements the test adds one by one.
class DocFixture : public ::testing::Test {
protected:
    void add(uint8_t content, const Bytes& bytes, uint32_t ms, uint8_t direction = Velmora::Direction::None,
             uint8_t container = 0)
    {
        Velmora::TQRElement e(ms, Velmora::ElementVariant(container ? container : content, content, 0), false,
                              bytes.data(), bytes.size());
        e.setDirection(direction);
        doc.addElement(std::move(e));
    }
    void done(uint32_t viewFlags = Velmora::ViewFilterFlags::Default)
    {
        doc.applyViewFilterFlags(Velmora::ViewFilterFlags(viewFlags));
        doc.refilter();
        doc.buildTimeSources();
        doc.setLogger(logger);
    }

    Velmora::TQRDoc doc;
    DocTest::ScratchDir dir;
    std::shared_ptr<Velmora::Test::RecordingLogger> logger = std::make_shared<Velmora::Test::RecordingLogger>();
};

using TestSupport::FileSizeLimit;

// A decimal comma and a thousands point for everything that asks the C++
// global locale.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Switches the process to a comma-decimal locale: the C++ global locale
// always, and the C library's too when a German locale can be made here.
class CommaLocale {
public:
    CommaLocale()
    {
        previousGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
        previousC = std::setlocale(LC_ALL, nullptr);
        const std::string root = dir.dir.string();
        const std::string command = "localedef -i de_DE -f UTF-8 " + root + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            setenv("LOCPATH", root.c_str(), 1);
            cLibrary = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, previousC.c_str());
        unsetenv("LOCPATH");
        std::locale::global(previousGlobal);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Whether the C library formats with a comma too.
    bool cLibrary = false;

private:
    DocTest::ScratchDir dir;
    std::locale previousGlobal;
    std::string previousC;
};

// Runs python3's csv reader over a file: the row count and whether every row
// has as many cells as the first; empty when python3 cannot run.
inline std::string csvShape(const std::string& path)
{
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='latin-1')))\n"
        "print(len(rows), len(rows[0]) if rows else 0, all(len(r)==len(rows[0]) for r in rows))\n";
    DocTest::ScratchDir scratch;
    const std::string file = scratch.file("shape.py");
    std::ofstream(file) << script;
    const std::string command = "python3 " + file + " '" + path + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        if (pclose(pipe) != 0)
            return "python3 failed: " + out;
    }
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace ExportTest
