#pragma once

#include "hosting/StateText.h"

#include <juce_core/juce_core.h>

#include <optional>

/**
    A plugin's state in its state file: the plugin's raw state bytes, nothing
    around them. Any thread.
*/
namespace StateStore
{
    /** The saved state, followed by one zero byte that is not counted in its
        size (for plugins that read their state as a C string); nothing when
        there is no file, it is not a regular file (a FIFO, a device), it
        cannot be read, or it is larger than a plugin can be handed (its
        count is an int). */
    std::optional<StateText::Decoded> read (const juce::File& stateFile);

    /** Replaces the file with the state, whole or not at all (CompleteFile),
        creating its folder. An empty state never replaces a saved one and
        counts as written. Returns false when the file could not be written. */
    bool write (const juce::File& stateFile, const juce::MemoryBlock& state);
}
