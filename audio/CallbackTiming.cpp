#include "audio/CallbackTiming.h"

// No block running.
void CallbackTiming::prepare (double sampleRate, int nominalBlockSize) noexcept
{
    lostBefore += clock.lostSeconds();
    lost.store (lostBefore, std::memory_order_relaxed);
    clock.reset (sampleRate > 0.0 ? sampleRate : 48000.0, nominalBlockSize);
}

// Audio thread.
void CallbackTiming::blockStarted (double now, int numSamples) noexcept
{
    played.fetch_add ((std::uint64_t) numSamples, std::memory_order_relaxed);
    clock.startBlock (now, numSamples);
    lost.store (lostBefore + clock.lostSeconds(), std::memory_order_relaxed);
}
