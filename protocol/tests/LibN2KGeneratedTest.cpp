// The committed catalogue sources must be what the generator makes of the
// committed data files; a hand edit or a data change without regenerating
// would otherwise go unnoticed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string repositoryRoot()
{
    const std::string here = __FILE__;
    const std::string tail = "protocol/tests/LibN2KGeneratedTest.cpp";
    if (here.size() < tail.size() || here.compare(here.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    return here.substr(0, here.size() - tail.size());
}

TEST(LibN2KGenerated, CommittedTablesMatchTheGenerator)
{
    const std::string root = repositoryRoot();
    if (root.empty() || std::system("python3 --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs python3 and the source tree";
    const std::string command = "python3 '" + root + "tools/gen_n2k.py' --check > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "run tools/gen_n2k.py and commit its output";
}

} // namespace
