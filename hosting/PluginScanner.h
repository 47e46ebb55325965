#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Finds the plugin types in a file in a short-lived child process.

    Asking a plugin module for its types means loading it, and a broken module
    (a truncated file, a crash or a hang in its start-up code) would otherwise
    take the whole host down with it, or stop the command loop. The child is
    this same executable, started with an internal argument (see ScanChild);
    it reports the types it found through a file and exits. When the child
    dies, fails or takes too long, the file is taken to hold no plugin, and
    what happened is one line on standard error.
*/
namespace PluginScanner
{
    /** How long the child may take before it is ended and the file given up on. */
    constexpr int timeoutMs = 10000;

    /** Message thread, parent side: adds the types of the file as the VST3 and
        then the VST format find them. Adds nothing for a file with no plugin,
        or when the child process fails or times out. */
    void findTypesInChildProcess (const juce::String& pluginPath, juce::OwnedArray<juce::PluginDescription>& types);

    /** Child side, called first thing at start-up: when the command line is a
        scan request, does the scan, reports it and ends the process; otherwise
        returns at once. */
    void runScanIfRequested (const juce::String& commandLine);
}
