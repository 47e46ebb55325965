#pragma once

#include <juce_core/juce_core.h>

/**
    The host's one clock: JUCE's high-resolution counter, a monotonic clock.

    The reader thread stamps each input line with it as the line is read, and
    the audio thread reads it at the start of each block to place those lines'
    notes; waits and watches (the device watch's pace, the settle wait after a
    parameter change, the plugin watchdog) measure time on it too, so that
    every time the host compares was read from the same clock.
    Any thread; never blocks.
*/
inline double hostClockSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

/** The same clock in milliseconds. Any thread; never blocks. */
inline double hostClockMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}
