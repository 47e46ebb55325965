#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Whose state a block of state bytes is, as far as the bytes tell.

    JUCE hands a VST2 plugin's state over in the format's bank or program
    chunk, whose header carries the plugin's unique id (big-endian, after the
    "CcnK" magic, the size, the chunk's own magic and its version). A VST3
    state, as JUCE's host writes it, names no plugin.
*/
namespace StateOwner
{
    /** Any thread: true when the bytes name a plugin other than `plugin` (a
        VST2 chunk with another unique id); false when they name it, or name
        none that can be told. */
    bool namesAnotherPlugin (const void* state, size_t size, const juce::AudioPluginInstance& plugin);
}
