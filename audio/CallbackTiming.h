#pragma once

#include <atomic>
#include <cstdint>

/**
    What the player learns of the device's timing from its callbacks: how many
    samples the device has asked for (by which the device watch judges its
    pace), and whether the device went on playing without the host between two
    blocks (lost time, which a recording running then lacks).

    `blockStarted` runs on the audio thread, `prepare` while no block can;
    `samplesPlayed` on any thread. Allocates nothing and takes no lock.
*/
class CallbackTiming
{
public:
    /** Seconds beyond the previous block's length that a block may come late
        without counting as lost time: far beyond the jitter of a working
        device (a few blocks at most) and of a busy machine's scheduling. */
    static constexpr double lostTimeTolerance = 0.5;

    /** Whether the block starting at `now` (seconds on the host clock) came
        later after the one that started at `previousStart` and lasted
        `previousSeconds` than any device's buffering covers. Pure logic. */
    static constexpr bool timeWasLost (double previousStart, double previousSeconds, double now) noexcept
    {
        return previousStart > 0.0 && now - previousStart > previousSeconds + lostTimeTolerance;
    }

    /** While no block runs (a device start): the device's rate. The device
        played nothing while it was stopped: the first block after the start
        is not compared with the last before it. */
    void prepare (double sampleRate) noexcept;

    /** Audio thread: a block of `numSamples` began at `now` (host clock,
        seconds). Returns whether time was lost before it. */
    bool blockStarted (double now, int numSamples) noexcept;

    /** Any thread: the samples the device has asked the player for, all
        devices together. */
    std::uint64_t samplesPlayed() const noexcept    { return played.load (std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> played { 0 };
    double rate = 48000.0;
    double lastStart = 0.0;     ///< audio thread: where the last block started
    double lastSeconds = 0.0;   ///< and how long it was
};
