// The device clock's count of lost time, on callback patterns whose truth is
// known (CallbackPatterns.h): what the device played without us, however its
// callbacks are spaced, and nothing for late wake-ups, bursts or drift.

#include "CallbackPatterns.h"

#include <gtest/gtest.h>

using namespace callbackpatterns;

namespace
{
    /** The seconds the pattern's device skipped: played without asking for them. */
    double skippedSeconds (const Pattern& pattern)
    {
        std::int64_t skipped = 0;

        for (size_t i = 1; i < pattern.callbacks.size(); ++i)
            skipped += pattern.callbacks[i].deviceSample - pattern.callbacks[i - 1].deviceSample - pattern.callbacks[i - 1].length;

        return (double) skipped / rate;
    }

    double lostSeconds (const Pattern& pattern)
    {
        DeviceClock clock;
        clock.reset (rate, pattern.nominalBlock);

        for (const auto& callback : pattern.callbacks)
            clock.startBlock (callback.time, callback.length);

        return clock.lostSeconds();
    }

    /** The same callbacks on a host clock that runs `ppm` parts per million faster than the device's. */
    Pattern drifting (Pattern pattern, double ppm)
    {
        pattern.name += " drifting";
        for (auto& callback : pattern.callbacks)
            callback.time = origin + (callback.time - origin) * (1.0 + ppm * 1.0e-6);
        return pattern;
    }
}

TEST (LostTime, IsWhatTheDeviceSkippedOnEveryKindOfDevice)
{
    constexpr double seconds = 30.0;
    const auto lastSkip = (std::int64_t) ((seconds - 1.0) * rate);    // the last step has a second to be seen
    std::mt19937 random (11);

    auto patterns = allPatterns (seconds);

    // JACK under load: the host skipped in one cycle of 200, at random.
    patterns.push_back (makePattern ("one-block skips at random", 512, seconds, 6, [&] (int, std::int64_t m)
                                     { return Block { 512, 0, m < lastSkip && random() % 200 == 0 ? 512 : 0 }; }));
    // Skips closer together than the clock's window for telling an overrun.
    patterns.push_back (makePattern ("a skip every 3 blocks for a second", 512, seconds, 7, [] (int k, std::int64_t)
                                     { return Block { 512, 0, k > 1000 && k < 1100 && k % 3 == 0 ? 512 : 0 }; }));
    // The device went on for 2 s without us: longer than the clock's window.
    patterns.push_back (makePattern ("a pause of 2 s", 512, seconds, 8, [] (int k, std::int64_t)
                                     { return Block { 512, 0, k == 1000 ? 96000 : 0 }; }));
    // Many late wake-ups, up to nearly a block, and nothing skipped.
    patterns.push_back (makePattern ("late wake-ups in one block of 10", 512, seconds, 9, [&] (int, std::int64_t)
                                     { return Block { 512, random() % 10 == 0 ? (int) (random() % 480) : 0 }; }));
    patterns.push_back (drifting (patterns.front(), 200.0));
    patterns.push_back (drifting (patterns.front(), -200.0));

    for (const auto& pattern : patterns)
    {
        const auto truth = skippedSeconds (pattern);
        EXPECT_NEAR (lostSeconds (pattern), truth, 0.001 + 0.002 * truth) << pattern.name << ": " << truth << " s skipped";
    }
}
