// The committed message library tables must be what the generator makes of
// the committed data file; a hand edit or a data change without regenerating
// would otherwise go unnoticed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(LibKtfGenerated, CommittedTablesMatchTheGenerator)
{
    const std::string root = VELMORA_SOURCE_DIR;
    const std::string command = "python3 '" + root + "/tools/gen_ktf.py' --check > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "run tools/gen_ktf.py and commit its output";
}

} // namespace
