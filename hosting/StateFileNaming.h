#pragma once

#include <juce_core/juce_core.h>

/**
    Where a plugin's state is kept: one file per plugin path inside the state
    directory the parent names. The name is a 64-bit hash of the path text with
    A-Z lower-cased, in hexadecimal, then ".bin", so paths that differ only in
    the case of those letters share a file and any other difference does not.
*/
namespace StateFileNaming
{
    /** The 64-bit hash of the lower-cased path: h = h * 101 + c over its code
        points, wrapping. Code points above U+FFFF count by their low 16 bits. */
    juce::uint64 pathHash (const juce::String& pluginPath);

    /** The file name for a plugin path, e.g. "2f7b061b7aa21b0f.bin". */
    juce::String fileNameFor (const juce::String& pluginPath);

    /** The state file for a plugin path in a directory given as text; an empty
        File when the directory text is empty. A relative directory is taken from
        the process's working directory. */
    juce::File stateFileFor (const juce::String& stateDirectory, const juce::String& pluginPath);
}
