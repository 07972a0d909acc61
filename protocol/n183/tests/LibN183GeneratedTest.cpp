// The committed sentence catalogue must be what the generator makes of the
// committed data files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(LibN183Generated, CommittedTablesMatchTheGenerator)
{
    const std::string root = VELMORA_SOURCE_DIR;
    const std::string command = "python3 '" + root + "/tools/gen_n183.py' --check > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "run tools/gen_n183.py and commit its output";
}

} // namespace
