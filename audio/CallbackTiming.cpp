#include "audio/CallbackTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr auto none = std::numeric_limits<double>::infinity();
}

// No block running.
void CallbackTiming::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    lastStart = 0.0;

    // What was lost before the stop stays lost; the stop itself loses nothing.
    carried = lost.load (std::memory_order_relaxed);
    firstStart = 0.0;
    samplesSinceStart = 0;
    baseline = none;
}

// Audio thread.
bool CallbackTiming::blockStarted (double now, int numSamples) noexcept
{
    played.fetch_add ((std::uint64_t) numSamples, std::memory_order_relaxed);

    const auto lostAtOnce = timeWasLost (lastStart, lastSeconds, now);
    lastStart = now;
    lastSeconds = numSamples / rate;

    if (firstStart <= 0.0)
        firstStart = now;

    const auto sinceStart = now - firstStart;
    const auto deficit = sinceStart - (double) samplesSinceStart / rate;
    samplesSinceStart += numSamples;

    // A device finds its pace in its first moments: not judged.
    if (sinceStart < settleSeconds)
        return lostAtOnce;

    // The window's parts this block has moved past are forgotten.
    const auto bucket = (std::int64_t) std::floor (sinceStart * buckets / levelWindow);

    if (baseline == none)
    {
        baseline = deficit;
        currentBucket = bucket;
        lowest.fill (none);
    }

    for (auto b = currentBucket + 1; b <= bucket && b <= currentBucket + buckets; ++b)
        lowest[(size_t) (b % buckets)] = none;

    currentBucket = std::max (currentBucket, bucket);
    auto& mine = lowest[(size_t) (currentBucket % buckets)];
    mine = std::min (mine, deficit);

    const auto level = *std::min_element (lowest.begin(), lowest.end());
    lost.store (carried + level - baseline, std::memory_order_relaxed);
    return lostAtOnce;
}
