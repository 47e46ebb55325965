#include "audio/DeviceClock.h"

void DeviceClock::reset (double sampleRate, int nominalBlockSize) noexcept
{
    period = 1.0 / sampleRate;
    latencySamples = std::max (nominalBlockSize, 1);
    window = windowFor (latencySamples * period);
    stepWindow = stepWindowFor (latencySamples * period);
    start = next = 0;
    origin = 0.0;
    oldest = count = 0;
}

void DeviceClock::startBlock (double callbackTime, int numSamples) noexcept
{
    start = next;
    next += std::max (numSamples, 0);

    // A block longer than the latency could not take every note due in it on time.
    if (numSamples > latencySamples)
    {
        latencySamples = numSamples;
        window = windowFor (latencySamples * period);
        stepWindow = stepWindowFor (latencySamples * period);
    }

    const auto forgetBefore = [this] (double time)
    {
        while (count > 0 && (count == windowCapacity || sightings[(size_t) oldest].time < time))
        {
            oldest = (oldest + 1) % windowCapacity;
            --count;
        }
    };

    forgetBefore (callbackTime - window);
    sightings[(size_t) ((oldest + count) % windowCapacity)] = { callbackTime, callbackTime - (double) start * period };
    ++count;

    // The lowest offset of the whole window, and of its most recent part.
    auto lowest = sightings[(size_t) oldest].offset;
    auto lowestRecent = sightings[(size_t) ((oldest + count - 1) % windowCapacity)].offset;

    for (int i = 0; i < count; ++i)
    {
        const auto& sighting = sightings[(size_t) ((oldest + i) % windowCapacity)];
        lowest = std::min (lowest, sighting.offset);

        if (sighting.time >= callbackTime - stepWindow)
            lowestRecent = std::min (lowestRecent, sighting.offset);
    }

    // Every recent callback well above the line: the device skipped blocks,
    // and what came before no longer says where its samples fall.
    if (lowestRecent > lowest + 0.5 * latencySamples * period)
    {
        forgetBefore (callbackTime - stepWindow);
        lowest = lowestRecent;
    }

    origin = lowest;
}

double DeviceClock::sampleFor (double time) const noexcept
{
    return (time - origin) / period + latencySamples;
}
