#pragma once

#include <juce_core/juce_core.h>

/**
    How the plugin paths of "load" commands are read and compared.
*/
namespace PluginPaths
{
    /** The path without separators at its end ("…/Synth.vst3/", as folder
        pickers return a bundle, names "…/Synth.vst3"), so that the formats,
        which judge a bundle by its extension, recognise it. A root is kept. */
    juce::String withoutTrailingSeparators (const juce::String& path);

    /** Whether two path texts name the same file, compared as the platform's
        file names are: with case on Linux, without case on Windows. A relative
        path is taken from the process's working directory. */
    bool nameTheSameFile (const juce::String& first, const juce::String& second);
}
