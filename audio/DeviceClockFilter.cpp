#include "audio/DeviceClockFilter.h"

#include <algorithm>
#include <cmath>

void DeviceClockFilter::reset (double sampleRate) noexcept
{
    nominalSamplePeriod = 1.0 / sampleRate;
    samplePeriod = nominalSamplePeriod;
    callbacks = -1;
}

void DeviceClockFilter::startAt (double callbackTime, int numSamples) noexcept
{
    samplePeriod = nominalSamplePeriod;
    predicted = callbackTime + numSamples * samplePeriod;
    callbacks = 0;
}

double DeviceClockFilter::update (double callbackTime, int numSamples) noexcept
{
    if (numSamples <= 0)
        return callbackTime;

    const auto blockDuration = numSamples * samplePeriod;

    if (callbacks < 0)
    {
        startAt (callbackTime, numSamples);
        return callbackTime;
    }

    // Whole blocks late: the device skipped them (an overrun) and its clock went
    // on. A few are counted and the phase kept; anything else means the device
    // stopped or restarted, and the loop starts afresh from this callback.
    auto error = callbackTime - predicted;

    if (error > 0.75 * blockDuration)
    {
        const auto skipped = std::round (error / blockDuration);

        if (skipped <= maxSkippedBlocks && std::abs (error - skipped * blockDuration) <= 0.25 * blockDuration)
        {
            predicted += skipped * blockDuration;
            error -= skipped * blockDuration;
        }
    }

    if (std::abs (error) > blockDuration)
    {
        startAt (callbackTime, numSamples);
        return callbackTime;
    }

    const auto bandwidth = std::max (settledBandwidth,
                                     startBandwidth * narrowingCallbacks / (double) (narrowingCallbacks + callbacks));

    // Kept well inside the loop's stable range also for long blocks.
    const auto omega = std::min (2.0 * 3.141592653589793 * bandwidth * blockDuration, 0.3);
    const auto blockStart = predicted;

    predicted += std::sqrt (2.0) * omega * error + blockDuration;
    samplePeriod += omega * omega * error / numSamples;
    ++callbacks;

    return blockStart;
}
