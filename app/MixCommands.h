#pragma once

#include "audio/ToneStage.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** Reads a "mix" command: every key is read, absent ones as 0 or off; volume
    is clamped to 0..1 and pan to -1..1, and a value that converts to NaN acts as 0. */
MixSettings mixSettingsFromCommand (const juce::var& command);

/** Reads the three bytes of a "midi" command: elements 0 to 2 of "data", each
    converted to an integer and cut to its low eight bits. Gives nothing when
    "data" is not an array of at least three elements.
*/
std::optional<std::array<juce::uint8, 3>> midiBytesFromCommand (const juce::var& command);
