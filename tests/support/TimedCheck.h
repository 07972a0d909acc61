#pragma once
// Checks of wall-clock time on a machine shared with other work.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

namespace Velmora::Test {

// Runs a check that measures wall-clock time (gaps kept, a stop that returns
// promptly) until a try passes, at most `tries` times; only the last try's
// failures are reported. A busy machine now and then holds a thread back for
// longer than a check's margin, while a fault in the timing fails every try.
// Each try must set up what it measures anew.
inline void timedCheck(const std::function<void()>& check, int tries = 5)
{
    for (int i = 1; i < tries; ++i) {
        ::testing::TestPartResultArray results;
        {
            const ::testing::ScopedFakeTestPartResultReporter held(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            check();
        }
        bool failed = false;
        for (int k = 0; k < results.size(); ++k)
            failed = failed || results.GetTestPartResult(k).failed();
        if (!failed)
            return;
    }
    check();
}

} // namespace Velmora::Test
