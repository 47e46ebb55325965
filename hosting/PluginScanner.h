#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/**
    Finds the plugin types in a file in a short-lived child process.

    Asking a plugin module for its types means loading it, and a broken module
    (a truncated file, a crash or a hang in its start-up code) would otherwise
    take the whole host down with it, or stop the command loop. The child is
    this same executable, started with an internal argument (see ScanChild);
    it reads the plugin's path from its standard input, reports the types it
    found on its standard output and exits. The scan counts as finished only
    when that report was written completely (it ends in a closing element): a child that ends before, however it ends (a crash, a
    plugin that calls exit(0) as it is opened), is taken for a plugin that
    crashed. When the child dies, fails or takes too long, the caller is told
    so, and what happened is one line on standard error.
*/
namespace PluginScanner
{
    /** How long the child may take before it is ended and the file given up
        on: how long a module that never returns from being opened holds the
        "load" that asked. The child opens the plugin once, so an instrument
        that needs 30 s to open (a large sample library) is listed with room
        to spare on a busy machine. */
    constexpr int timeoutMs = 45000;

    /** How a scan ended. */
    enum class Outcome
    {
        completed,  ///< the types found (none, for a file without a plugin)
        timedOut,   ///< the child was still opening the plugin at the time limit, and was ended
        crashed,    ///< the child ended without writing its whole result: it died, or the plugin ended it
        notStarted, ///< no child could be started: nothing is known of the file
        abandoned   ///< the process was asked to end: the child was ended, or not started (EndingRequest)
    };

    /** A plugin type found in a file, with the host's own verdict on it. */
    struct FoundType
    {
        juce::PluginDescription description;  ///< its name as an instance of it gives it, when one could be made
        bool playable = false;  ///< an instance of it passes InstrumentRule::canPlay
    };

    /** Message thread, parent side: adds the types of the file as the VST3 and
        then the VST format find them. Adds nothing unless the scan completed. */
    Outcome findTypesInChildProcess (const juce::String& pluginPath, juce::OwnedArray<juce::PluginDescription>& types);

    /** Any thread, parent side: as findTypesInChildProcess, and the child also
        makes an instance of every type to judge whether "load" would play it
        (an opening more per type, inside the time limit). */
    Outcome judgeTypesInChildProcess (const juce::String& pluginPath, std::vector<FoundType>& types,
                                      int timeLimitMs = timeoutMs);

    /** Child side, called first thing at start-up: when the command line is a
        scan request, does the scan, reports it and ends the process; otherwise
        returns at once. */
    void runScanIfRequested (const juce::StringArray& arguments);
}
