#pragma once

#include <juce_core/juce_core.h>

/**
    The one clock by which MIDI is timed: the reader thread stamps each input
    line with it as the line is read, and the audio thread reads it at the
    start of each block to place those lines' notes. Seconds on JUCE's
    high-resolution counter (a monotonic clock). Any thread; never blocks.
*/
inline double hostClockSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}
