#include <gtest/gtest.h>

#include "shell/PaneRoom.h"

using namespace Velmora::Shell;

TEST(PaneRoom, PanesGiveRoomSoThatTheListKeepsTheMost)
{
    const struct Case {
        const char* name;
        int available;
        std::vector<int> own;
        int ownList;
        std::vector<int> expected;
    } cases[] = {
        // Filter View and Message Details as first laid out, in a 1280 pixel window.
        {"the usual size", 1272, {270, 440}, 562, {270, 440}},
        {"wider", 1900, {270, 440}, 562, {270, 440}},
        // The list would get less than 1.1 times Message Details' 440.
        {"somewhat narrower", 1092, {270, 440}, 562, {246, 402}},
        {"640 pixels", 632, {270, 440}, 562, {142, 232}},
        // The user made Message Details wider than the list: that stays
        // while the list keeps its own size.
        {"the user's wide pane", 1272, {270, 600}, 402, {270, 600}},
        {"the user's wide pane, narrower", 1262, {270, 600}, 402, {266, 593}},
        {"the user's wide pane at 640", 632, {270, 600}, 402, {111, 247}},
        // The Output pane under the list.
        {"Output at 480 pixels", 390, {200}, 510, {185}},
        {"no panes", 632, {}, 632, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> sizes = paneSizesFor(c.available, c.own, c.ownList);
        EXPECT_EQ(sizes, c.expected);
        // Once the list is no larger than its own size, it has the most room.
        int panes = 0;
        for (int size : sizes)
            panes += size;
        if (c.available - panes < c.ownList) {
            for (int size : sizes)
                EXPECT_GT(c.available - panes, size);
        }
    }
}
