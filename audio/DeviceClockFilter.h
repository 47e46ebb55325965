#pragma once

/**
    The audio device's sample clock, estimated from the times its callbacks run.

    A device consumes samples at a steady rate, but the thread that renders them
    wakes up with jitter: the time at which a callback starts says where the
    block belongs only up to that jitter. This filter is a second-order
    delay-locked loop, as audio servers use for the job: it predicts when the
    next callback is due from the previous prediction and the measured period,
    and corrects both by a small share of each prediction's error. What it
    returns for a block follows the device's true rate and phase, while a
    single late or early wake-up moves it only by a small fraction.

    The loop starts with a wide bandwidth, to lock on within a fraction of a
    second, and narrows it over the first few seconds. A callback that comes a
    few whole periods late means the device skipped those blocks (an overrun):
    the loop counts them and keeps its phase. A callback further away from its
    prediction means the device stopped or restarted: the loop then starts
    afresh from that callback.

    Pure arithmetic: allocates nothing and takes no lock. Not thread-safe: one
    thread updates it (the audio thread), and `reset` runs only while no
    callback can run.
*/
class DeviceClockFilter
{
public:
    /** Forgets everything; the next update starts the loop afresh. */
    void reset (double sampleRate) noexcept;

    /** Takes the time at which a callback for numSamples samples started and
        returns the filtered time of that block's start, on the same clock.
    */
    double update (double callbackTime, int numSamples) noexcept;

    /** The current estimate of the time one sample takes, in seconds. */
    double secondsPerSample() const noexcept     { return samplePeriod; }

    /** Loop bandwidth in Hz while locking on, and once settled. */
    static constexpr double startBandwidth = 2.0;
    static constexpr double settledBandwidth = 0.05;

    /** The bandwidth after n callbacks is startBandwidth × narrowingCallbacks
        / (narrowingCallbacks + n), down to settledBandwidth: the loop then
        averages over roughly all the callbacks it has seen, as a line fit would.
    */
    static constexpr int narrowingCallbacks = 16;

    /** More blocks missing than this is a stop, not an overrun. */
    static constexpr double maxSkippedBlocks = 8;

private:
    void startAt (double callbackTime, int numSamples) noexcept;

    double nominalSamplePeriod = 1.0 / 48000.0;
    double samplePeriod = nominalSamplePeriod;
    double predicted = 0.0;     ///< when the next callback is due
    long long callbacks = -1;   ///< updates since the loop started; -1 before the first
};
