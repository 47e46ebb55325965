#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    The plugin list: `orvane-vst-host --scan [--cache FILE | --no-cache] [--jobs N] [--timeout S] [FOLDER ...]`.

    A run of the executable that opens no audio device and reads no commands:
    it finds the plugin files in the folders (PluginFolders; the standard ones
    when none are named), scans each one the host has not scanned in its
    present form (ScanCache) in a child process of its own, as "load" does,
    several at once, and writes one JSON line per plugin type and per failed
    file as each file is done, in the order of the files, then a closing line
    with the totals (PluginListing).
*/
namespace ScanMode
{
    /** What the command line asks for. */
    struct Options
    {
        juce::StringArray folders;  ///< absolute; empty for the standard folders
        juce::File cacheFile;       ///< none when the cache is not used
        int jobs = 2;               ///< scan processes at once
        int timeoutMs = 45000;      ///< how long one file's scan process may take (PluginScanner::timeoutMs)
        juce::String error;         ///< why the command line is not a scan request one can run
    };

    /** Any thread: whether the arguments (without the program's name) ask for a scan. */
    bool isRequested (const juce::StringArray& arguments);

    /** Any thread: the options of a scan request; relative folder and cache
        names are taken from `workingFolder`. */
    Options parse (const juce::StringArray& arguments, const juce::File& workingFolder);

    /** The thread that owns the scan (the message thread in the host): runs it,
        handing each line to `writeLine`, which returns false once nobody reads
        them (no further scan is started then). Returns the exit code: 0 when
        the scan ran, whatever the plugins did; 64 for a command line it
        cannot run (the reason on standard error). */
    int run (const Options& options, const std::function<bool (const juce::var&)>& writeLine);

    /** The executable's scan mode: parses, runs and writes the lines on standard output. */
    int runFromCommandLine (const juce::StringArray& arguments);
}
