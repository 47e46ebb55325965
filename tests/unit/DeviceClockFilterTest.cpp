#include "audio/DeviceClockFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    struct Scenario
    {
        const char* name;
        double seconds;
        /** When the device really starts block n (its sample clock). */
        std::function<double (int n)> deviceTime;
        /** How late the callback for block n wakes up after that. */
        std::function<double (int n)> wakeUpDelay;
        double settleSeconds;   ///< errors before this are not judged
        double allowedError;    ///< seconds, against the device clock plus a constant offset
    };

    double steady (int n)       { return 100.0 + n * block / rate; }
    double noDelay (int)        { return 0.0; }

    // Rate drifting from 200 to 400 ppm fast over a minute, as a cheap crystal warming up.
    double drifting (int n)
    {
        const auto t = n * block / rate;
        return 100.0 + t / (1.0 + 200e-6 + 200e-6 * t / 60.0);
    }

    std::function<double (int)> jitter (double largest)
    {
        auto delays = std::make_shared<std::vector<double>>();
        std::mt19937 random (15);
        std::uniform_real_distribution<double> delay (0.0, largest);

        for (int i = 0; i < 20000; ++i)
            delays->push_back (delay (random));

        return [delays] (int n) { return (*delays)[(size_t) n]; };
    }

    /** Largest distance of the filter's block times from the device clock, after
        taking away the mean offset (the mean wake-up delay is no error).
    */
    double largestError (const Scenario& s)
    {
        DeviceClockFilter filter;
        filter.reset (rate);
        std::vector<double> errors;
        const auto blocks = (int) (s.seconds * rate / block);

        for (int n = 0; n < blocks; ++n)
        {
            const auto estimate = filter.update (s.deviceTime (n) + s.wakeUpDelay (n), block);

            if (n * block / rate >= s.settleSeconds)
                errors.push_back (estimate - s.deviceTime (n));
        }

        double mean = 0;
        for (auto e : errors) mean += e;
        mean /= (double) errors.size();

        double largest = 0;
        for (auto e : errors) largest = std::max (largest, std::abs (e - mean));
        return largest;
    }
}

TEST (DeviceClockFilter, FollowsTheDeviceClockAndIgnoresWakeUpJitter)
{
    const Scenario scenarios[] = {
        { "steady",                         10, steady,   noDelay,       0,  1e-9 },
        { "jittered by up to 3 ms",         60, steady,   jitter (3e-3), 20, 150e-6 },
        { "drifting rate, 1 ms jitter",     60, drifting, jitter (1e-3), 20, 100e-6 },
    };

    for (const auto& s : scenarios)
        EXPECT_LT (largestError (s), s.allowedError) << s.name;
}

TEST (DeviceClockFilter, LearnsTheDevicesTrueRate)
{
    DeviceClockFilter filter;
    filter.reset (rate);
    const auto trueRate = rate * (1.0 + 300e-6);

    for (int n = 0; n < 5000; ++n)
        filter.update (n * block / trueRate + (n % 7) * 1e-4, block);

    EXPECT_NEAR (1.0 / filter.secondsPerSample(), trueRate, 0.5);
}

TEST (DeviceClockFilter, KeepsItsPhaseOverSkippedBlocks)
{
    DeviceClockFilter filter;
    filter.reset (rate);

    for (int n = 0; n < 1000; ++n)
        filter.update (steady (n), block);

    // Two blocks skipped (an overrun), and the next callback wakes up 2 ms late:
    // starting afresh from it would move the clock by those 2 ms.
    EXPECT_NEAR (filter.update (steady (1002) + 0.002, block), steady (1002), 1e-9);
    EXPECT_NEAR (filter.update (steady (1003), block), steady (1003), 30e-6);
}

TEST (DeviceClockFilter, StartsAfreshAfterAGapAndAfterAReset)
{
    DeviceClockFilter filter;
    filter.reset (rate);

    for (int n = 0; n < 1000; ++n)
        filter.update (steady (n), block);

    // The device stopped for a quarter of a second and came back at another phase.
    const auto resumed = steady (1000) + 0.25 + 0.0031;
    EXPECT_DOUBLE_EQ (filter.update (resumed, block), resumed);

    for (int n = 1; n < 100; ++n)
        EXPECT_NEAR (filter.update (resumed + n * block / rate, block), resumed + n * block / rate, 1e-9) << n;

    // A restart at another rate, a few milliseconds off the old phase: without
    // the reset, the loop would take it for jitter and stay near the old phase.
    filter.reset (44100.0);
    const auto restarted = resumed + 100 * block / rate + 0.004;

    for (int n = 0; n < 100; ++n)
        EXPECT_NEAR (filter.update (restarted + n * 256 / 44100.0, 256), restarted + n * 256 / 44100.0, 1e-9) << n;
}
