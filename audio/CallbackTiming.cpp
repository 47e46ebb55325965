#include "audio/CallbackTiming.h"

// No block running.
void CallbackTiming::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    lastStart = 0.0;
}

// Audio thread.
bool CallbackTiming::blockStarted (double now, int numSamples) noexcept
{
    played.fetch_add ((std::uint64_t) numSamples, std::memory_order_relaxed);

    const auto lost = timeWasLost (lastStart, lastSeconds, now);
    lastStart = now;
    lastSeconds = numSamples / rate;
    return lost;
}
