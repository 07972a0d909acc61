// The committed catalogue sources must be what the generator makes of the
// committed data files; a hand edit or a data change without regenerating
// would otherwise go unnoticed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(LibN2KGenerated, CommittedTablesMatchTheGenerator)
{
    const std::string root = VELMORA_SOURCE_DIR;
    const std::string command = "python3 '" + root + "/tools/gen_n2k.py' --check > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "run tools/gen_n2k.py and commit its output";
}

} // namespace
