#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** The values one "mix" command sets: every key is read, absent ones as 0 or off. */
struct MixSettings
{
    float volume = 0.0f;  ///< clamped to 0..1
    float pan = 0.0f;     ///< clamped to -1..1; positive lowers the left channel
    bool weight = false;  ///< the tone stage's switch
};

/** Reads a "mix" command. A value that converts to NaN acts as 0. */
MixSettings mixSettingsFromCommand (const juce::var& command);

/** Reads the three bytes of a "midi" command: elements 0 to 2 of "data", each
    converted to an integer and cut to its low eight bits. Gives nothing when
    "data" is not an array of at least three elements.
*/
std::optional<std::array<juce::uint8, 3>> midiBytesFromCommand (const juce::var& command);
