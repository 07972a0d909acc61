// libFuzzer target: the grid of one log element per input. The first byte
// picks the element's kinds (container and content, as the parser gives
// them), the rest are its bytes. Every cell of every table is asked for at
// every display level. A crash, a sanitizer report, an exception or a broken
// table contract is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "adapters/ElementGridFactory.h"
#include "fuzz/ElementKinds.h"
#include "grid/Grid.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

size_t touchTables(Velmora::IGrid& grid)
{
    static const char* const extra[] = {"",     "Bogus", "Line", "Timestamp", "Type",
                                        "MsgSrc", "PGN", "Src",  "Dest",      "Pri",
                                        "Name", "Size",  "Data", "Talker",    "Formatter"};
    size_t sum = 0;
    for (const char* key : {"list", "title", "fields"})
        require(grid.tableByName(key)->name() == key);
    require(grid.tableByName("list")->rowCount() == 1);
    for (uint32_t t = 0; t <= grid.tableCount(); ++t) {
        Velmora::GridTablePtr table = grid.tableAt(t);
        const uint64_t rows = table->rowCount() < 8 ? 8 : table->rowCount() + 1;
        for (uint64_t r = 0; r < rows; ++r) {
            sum += table->rowId(r).size();
            for (const char* name : extra)
                sum += table->cellText(r, name).size();
            for (uint64_t c = 0; c <= table->columnCount(); ++c) {
                const std::string column = table->columnName(c);
                Velmora::GridCellTraits traits;
                table->cellTraits(r, column, traits);
                sum += table->cellText(r, column).size() + table->cellMetaData(r, c).size();
            }
        }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Velmora::ElementVariant kind = FuzzElementKinds::kKinds[data[0] % FuzzElementKinds::kCount];
    // An exact copy, so that a read past the bytes shows.
    const Velmora::TQRElement element(0, kind, true, data + 1, size - 1);
    size_t sum = 0;
    try {
        const Velmora::GridPtr grid = Velmora::makeElementGrid(element);
        require(grid != nullptr);
        sum += touchTables(*grid);
        auto* levels = dynamic_cast<Velmora::Grid*>(grid.get());
        require(levels != nullptr);
        for (unsigned level = 0; level <= levels->displayLevelCount(); ++level) {
            levels->setDisplayLevel(static_cast<uint8_t>(level));
            sum += levels->displayLevelName(static_cast<uint8_t>(level)).size();
            sum += touchTables(*grid);
        }
    } catch (...) {
        std::abort();
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}
