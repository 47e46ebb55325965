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

    /** Whether two path texts name the same plugin for "load", compared as the
        platform's file names are: with case on Linux, without case on Windows.
        Texts are compared as they are: a relative path and a full path to the
        same file are two paths. */
    bool nameTheSameFile (const juce::String& first, const juce::String& second);
}
