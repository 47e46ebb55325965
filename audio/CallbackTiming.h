#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

/**
    What the player learns of the device's timing from its callbacks: how many
    samples the device has asked for (by which the device watch judges its
    pace), and how much time the device played without the host (lost time,
    which a recording running then lacks).

    Lost time is counted in total. Each block's deficit is the time since the
    device started less the time of the samples it has asked for until then:
    a device that skips the host (JACK, for a client not ready in time) raises
    it for good, by what it played meanwhile. A late wake-up raises one
    block's deficit, a burst of blocks lowers those before its last, and
    neither lasts: the deficit's level is the lowest over the last second,
    which rises only with time the device played without us. Its rise since
    the device settled is the lost time (`lostSeconds`), carried across
    device restarts, which themselves lose nothing: the device played nothing
    while it was stopped. A device's first seconds after a start are not
    judged: Wine's device asks for blocks at two thirds of its rate for about
    a second and a half after a start before it keeps pace.

    One gap far beyond any device's buffering (`timeWasLost`) counts at once,
    also while the device settles.

    `blockStarted` runs on the audio thread, `prepare` while no block can;
    `samplesPlayed` and `lostSeconds` on any thread. Allocates nothing and
    takes no lock.
*/
class CallbackTiming
{
public:
    /** Seconds beyond the previous block's length that a block may come late
        without counting as lost time at once: far beyond the jitter of a
        working device (a few blocks at most) and of a busy machine's
        scheduling. */
    static constexpr double lostTimeTolerance = 0.5;

    /** The span, in seconds, whose lowest deficit is the level. */
    static constexpr double levelWindow = 1.0;

    /** Seconds after a device start before its pace is judged. */
    static constexpr double settleSeconds = 2.0;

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
        seconds). Returns whether time was lost at once before it. */
    bool blockStarted (double now, int numSamples) noexcept;

    /** Any thread: the samples the device has asked the player for, all
        devices together. */
    std::uint64_t samplesPlayed() const noexcept    { return played.load (std::memory_order_relaxed); }

    /** Any thread: the time the device has played without the player since
        this object was made, in seconds, as far as the level shows it (time
        lost in the last second may not show yet). Only the difference
        between two readings means anything. */
    double lostSeconds() const noexcept             { return lost.load (std::memory_order_relaxed); }

private:
    static constexpr int buckets = 8;   ///< the window's parts, each keeping its lowest deficit

    std::atomic<std::uint64_t> played { 0 };
    std::atomic<double> lost { 0.0 };
    double rate = 48000.0;
    double lastStart = 0.0;     ///< audio thread: where the last block started
    double lastSeconds = 0.0;   ///< and how long it was

    // Audio thread, since the device's start:
    double firstStart = 0.0;            ///< when its first block started (0: none yet)
    std::int64_t samplesSinceStart = 0; ///< the samples asked for since
    std::int64_t currentBucket = 0;     ///< the window's part the last block fell in
    std::array<double, buckets> lowest {};
    double baseline = std::numeric_limits<double>::infinity(); ///< the first deficit once settled (infinity: not yet)
    double carried = 0.0;               ///< the lost time counted before the device's start
};
