#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

/**
    Where the audio device's samples fall on the host clock, from the times at
    which its callbacks start.

    A device asks for each block some fixed time before it plays it; the
    callback may start later than that, never earlier: its thread wakes up
    late, or the device hands over several short blocks at once (as PulseAudio,
    PipeWire and WASAPI in shared mode do), or blocks of changing lengths. So
    each callback, for the block that starts at sample n, lies on or above the
    line origin + n × period, and the line is found as the lowest of the
    callbacks' offsets (start time - n × period) over a window of time: the
    longer the window, the closer its lowest wake-up comes to the line.

    A late wake-up raises one offset and moves nothing; a burst raises all but
    its last. An overrun (blocks the device played without us) raises every
    offset after it: once all offsets of a short window have stayed more than
    half the latency above the line, the clock takes them for its new line. A
    pause longer than the window (a device stopped or restarted) leaves nothing
    older in it: the line is found afresh. Device clocks drift from the host
    clock by parts per million, which the sliding window follows.

    A note that arrived at a time is played a fixed latency later on this
    line: the device's nominal block (or a longer block it has handed over), as
    a note arriving just after one callback can only be rendered by the next.

    Pure arithmetic; one thread at a time (the audio thread), and `reset` only
    while no block runs. Allocates nothing and takes no lock.
*/
class DeviceClock
{
public:
    /** Forgets everything; the next block starts the clock again. */
    void reset (double sampleRate, int nominalBlockSize) noexcept;

    /** A callback for numSamples samples began at callbackTime (host clock,
        seconds): that block becomes the current one. */
    void startBlock (double callbackTime, int numSamples) noexcept;

    /** The sample, counted like blockStart, at which a note that arrived at
        `time` is played: the latency after it, on the device's line. */
    double sampleFor (double time) const noexcept;

    /** The time, on the device's line, of the current block's first sample. */
    double blockTime() const noexcept           { return origin + (double) start * period; }

    /** The current block's first sample, counted from the clock's start. */
    std::int64_t blockStart() const noexcept    { return start; }

    /** The fixed latency from arrival to playing, in samples. */
    int latency() const noexcept                { return latencySamples; }

    /** The window the line is found over, and the shorter one that tells an
        overrun, for a latency of this many seconds: each holds several of
        the device's periods, so the last callback of a burst, which lies on
        the line, is always in it. */
    static double windowFor (double latencySeconds) noexcept      { return std::max (0.25, 16.0 * latencySeconds); }
    static double stepWindowFor (double latencySeconds) noexcept  { return std::max (0.05, 4.0 * latencySeconds); }

    static constexpr int windowCapacity = 1024;     ///< callbacks the window can hold

private:
    struct Sighting
    {
        double time = 0.0;      ///< when the callback began
        double offset = 0.0;    ///< its start time minus its first sample × period
    };

    double period = 1.0 / 48000.0;
    int latencySamples = 512;
    double window = 0.25, stepWindow = 0.05;

    std::int64_t start = 0;     ///< the current block's first sample
    std::int64_t next = 0;      ///< the sample after it
    double origin = 0.0;        ///< the line's time for sample 0

    std::array<Sighting, windowCapacity> sightings;
    int oldest = 0, count = 0;
};
