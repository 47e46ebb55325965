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

    // A whole block away from the prediction: the device skipped or restarted.
    if (callbacks < 0 || std::abs (callbackTime - predicted) > blockDuration)
    {
        startAt (callbackTime, numSamples);
        return callbackTime;
    }

    const auto bandwidth = std::max (settledBandwidth,
                                     startBandwidth * narrowingCallbacks / (double) (narrowingCallbacks + callbacks));

    // Kept well inside the loop's stable range also for long blocks.
    const auto omega = std::min (2.0 * 3.141592653589793 * bandwidth * blockDuration, 0.3);
    const auto error = callbackTime - predicted;
    const auto blockStart = predicted;

    predicted += std::sqrt (2.0) * omega * error + blockDuration;
    samplePeriod += omega * omega * error / numSamples;
    ++callbacks;

    return blockStart;
}
