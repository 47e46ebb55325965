// The scan child's deadline around the moment a 32-bit millisecond counter
// wraps (2^32 ms of uptime, 49.7 days): a wait that starts just before it
// lasts its full length, and ends when it should.

#include "support/Deadline.h"

#include <gtest/gtest.h>

namespace
{
    using std::chrono::milliseconds;

    Deadline::Clock::time_point at (long long ms) { return Deadline::Clock::time_point (milliseconds (ms)); }

    constexpr long long wrap = 1LL << 32;
    constexpr int noCap = 1 << 30;
}

TEST (Deadline, AWaitAcrossTheWrapOfAThirtyTwoBitCounterLastsItsFullLength)
{
    struct Case { long long start, now; int left; };

    // A 10 s wait from every start near the wrap, looked at before, across
    // and after it.
    for (const auto& test : { Case { wrap - 1000,  wrap - 1000, 10000 },
                              Case { wrap - 1000,  wrap - 1,    9001 },
                              Case { wrap - 1000,  wrap,        9000 },
                              Case { wrap - 1000,  wrap + 8999, 1 },
                              Case { wrap - 1000,  wrap + 9000, 0 },
                              Case { wrap - 10000, wrap - 1,    1 },
                              Case { wrap - 10000, wrap,        0 },
                              Case { wrap - 1,     wrap + 9998, 1 },
                              Case { wrap,         wrap + 5000, 5000 },
                              Case { 2 * wrap - 1, 2 * wrap,    9999 } })
    {
        const Deadline deadline (at (test.start), milliseconds (10000));
        SCOPED_TRACE (testing::Message() << "start " << test.start << ", now " << test.now);
        EXPECT_EQ (deadline.millisecondsLeft (at (test.now), noCap), test.left);
        EXPECT_EQ (deadline.hasPassed (at (test.now)), test.left == 0);
    }
}

TEST (Deadline, WhatIsLeftIsRoundedUpAndCapped)
{
    const Deadline deadline (at (wrap - 5), milliseconds (10));
    const auto now = at (wrap - 5) + std::chrono::microseconds (9001);

    EXPECT_EQ (deadline.millisecondsLeft (now, noCap), 1);  // 0.999 ms: a wait of 0 would spin
    EXPECT_FALSE (deadline.hasPassed (now));
    EXPECT_EQ (deadline.millisecondsLeft (at (wrap - 5), 20), 10);
    EXPECT_EQ (deadline.millisecondsLeft (at (wrap - 5), 4), 4);
}
