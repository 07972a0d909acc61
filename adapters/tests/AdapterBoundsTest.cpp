// Every cell of every table of every element kind, for messages cut at every
// length and for random bytes: under the sanitizers, a read past the bytes
// fails the run; no cell may throw.
#include "adapters/Adapters.h"
#include "adapters/ElementGridFactory.h"
#include "adapters/tests/AdapterFixtures.h"
#include "document/TQRElement.h"
#include "grid/Grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Velmora;
using namespace AdapterTest;

namespace {

// The names the list view asks for, besides the table's own columns.
const char* const kViewColumns[] = {"Line", "Timestamp", "Type", "MsgSrc", "PGN",
                                    "Src",  "Dest",      "Pri",  "Name",   "Size",
                                    "Data", "Talker",    "Formatter"};

void walkTable(IGridTable& table)
{
    std::vector<std::string> names{"", "Bogus"};
    for (uint64_t c = 0; c <= table.columnCount(); ++c)
        names.push_back(table.columnName(c));
    if (table.name() == "list")
        names.insert(names.end(), std::begin(kViewColumns), std::end(kViewColumns));
    // Title tables are read to their eighth line whatever their row count.
    const uint64_t rows = std::max<uint64_t>(std::min<uint64_t>(table.rowCount(), 4000) + 1, 8);
    for (uint64_t row = 0; row < rows; ++row) {
        table.rowId(row);
        for (const auto& name : names) {
            table.cellText(row, name);
            GridCellTraits traits;
            table.cellTraits(row, name, traits);
        }
        for (uint64_t c = 0; c <= table.columnCount(); ++c)
            table.cellMetaData(row, c);
    }
}

// Checks the table contract and reads every cell, at every display level.
void walkGrid(const GridPtr& grid)
{
    ASSERT_TRUE(grid);
    for (const char* key : {"list", "title", "fields"})
        EXPECT_EQ(grid->tableByName(key)->name(), key);
    EXPECT_EQ(grid->tableByName("list")->rowCount(), 1u);
    for (uint32_t i = 0; i < grid->tableCount(); ++i)
        walkTable(*grid->tableAt(i));
    auto* levels = dynamic_cast<Grid*>(grid.get());
    ASSERT_NE(levels, nullptr);
    for (unsigned level = 0; level <= levels->displayLevelCount(); ++level) {
        levels->setDisplayLevel(static_cast<uint8_t>(level));
        levels->displayLevelName(static_cast<uint8_t>(level));
        for (uint32_t i = 0; i < grid->tableCount(); ++i)
            walkTable(*grid->tableAt(i));
    }
}

// The element owns an exact copy, so the sanitizer sees any byte read past it.
void walkElement(ElementVariant variant, const uint8_t* bytes, size_t length)
{
    const TQRElement element(0, variant, true, bytes, length);
    EXPECT_NO_THROW(walkGrid(makeElementGrid(element)));
}

class AdapterBounds : public ::testing::Test {
protected:
    void SetUp() override { registerMessageAdapters(); }
};

} // namespace

TEST_F(AdapterBounds, EveryKindCutAtEveryLength)
{
    for (const auto& fixture : elementFixtures()) {
        for (size_t length = 0; length <= fixture.bytes.size(); ++length) {
            SCOPED_TRACE(testing::Message() << fixture.what << ", " << length << " bytes");
            walkElement(fixture.variant, fixture.bytes.data(), length);
        }
    }
}

TEST_F(AdapterBounds, EveryKindWithRandomBytes)
{
    std::mt19937 random(20240101);
    for (const auto& fixture : elementFixtures()) {
        for (int round = 0; round < 60; ++round) {
            // Mostly short messages, some of full length bytes; the command byte
            // of the kind is kept so that the bytes reach its decoder.
            const size_t length = round % 4 == 0 ? random() % 300 : random() % 40;
            Bytes bytes(length);
            for (auto& b : bytes)
                b = static_cast<uint8_t>(random());
            if (!bytes.empty() && !fixture.bytes.empty() && round % 2 == 0)
                bytes[0] = fixture.bytes[0];
            SCOPED_TRACE(testing::Message() << fixture.what << ", round " << round);
            walkElement(fixture.variant, bytes.data(), bytes.size());
        }
    }
}
