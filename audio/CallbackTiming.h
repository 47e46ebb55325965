#pragma once

#include "audio/DeviceClock.h"

#include <atomic>
#include <cstdint>

/**
    What the player learns of the device's timing from its callbacks, in one
    place: how many samples the device has asked for (by which the device
    watch judges its pace), where its samples fall on the host clock (the
    device clock, by which notes are placed), and how much time the device
    played without the host (lost time: the rises of the device clock's line,
    which a recording running then lacks).

    `blockStarted` runs on the audio thread, `prepare` while no block can;
    `samplesPlayed` and `lostSeconds` on any thread. Allocates nothing and
    takes no lock.
*/
class CallbackTiming
{
public:
    /** While no block runs (a device start): the device's rate and nominal
        block size. The device clock starts afresh: the time a restart takes
        is not time the device played without us. */
    void prepare (double sampleRate, int nominalBlockSize) noexcept;

    /** Audio thread: a block of `numSamples` began at `now` (host clock, seconds). */
    void blockStarted (double now, int numSamples) noexcept;

    /** Audio thread: the device's clock, with the current block on it. */
    const DeviceClock& deviceClock() const noexcept  { return clock; }

    /** Any thread: the samples the device has asked the player for, all
        devices together. */
    std::uint64_t samplesPlayed() const noexcept    { return played.load (std::memory_order_relaxed); }

    /** Any thread: the seconds the device played without the host, all
        devices together; it may come down a little as the last step's height
        is refined (DeviceClock::lostSeconds). */
    double lostSeconds() const noexcept             { return lost.load (std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> played { 0 };
    std::atomic<double> lost { 0.0 };
    static_assert (std::atomic<double>::is_always_lock_free, "the audio thread publishes lost time without a lock");
    double lostBefore = 0.0;    ///< lost time of the devices (or runs of one) before the current clock
    DeviceClock clock;          ///< audio thread, but for `prepare`
};
