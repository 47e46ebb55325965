#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    What this host can play: a plugin that takes MIDI and renders audio.

    "load" refuses anything else, and the plugin list marks each type by the
    very same judgement, so that a type listed as an instrument is one "load"
    accepts.
*/
namespace InstrumentRule
{
    /** Message thread: whether a plugin, as it was created (before its buses
        are enabled), can be played as an instrument. */
    inline bool canPlay (const juce::AudioProcessor& plugin)
    {
        return plugin.acceptsMidi() && plugin.getTotalNumOutputChannels() > 0;
    }
}
