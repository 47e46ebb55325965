#pragma once

#include "hosting/PluginListing.h"

#include <map>
#include <set>
#include <string>

/**
    What earlier scans found, kept in a file, so that a plugin file is opened
    again only once it has changed.

    A file's result is reused while its path, size and modification time are
    those it was scanned with; a failure too: a module that crashed or hung
    the scan is not tried again until it changes. A cache file that cannot be
    read, is not one, or was written by another version of the host is
    ignored as a whole and replaced by the next save.

    Not thread-safe: one thread owns it (the scan's).
*/
class ScanCache
{
public:
    /** A plugin file as the cache tells its versions apart. For a VST3 bundle
        folder: the sum of the sizes of the files in it and the latest
        modification time among them and their folders. */
    struct Fingerprint
    {
        /** What tells this version of the file from any other: its size, its
            modification and change times to the nanosecond, and which file it
            is (device and inode on Linux, volume and file index on Windows);
            for a bundle, the same taken over everything in it. Empty for a
            file that is not there. */
        juce::String text;

        bool operator== (const Fingerprint& o) const { return text == o.text; }
    };

    /** Any thread: the fingerprint of a plugin file or bundle as it is now. */
    static Fingerprint fingerprintOf (const juce::File& plugin);

    /** Any thread: the cache file used when the parent names none, in the
        user's cache folder: $XDG_CACHE_HOME (else ~/.cache)/orvane-vst-host/plugin-scan.json
        on Linux, %LOCALAPPDATA%\Orvane VST Host\plugin-scan.json on Windows. */
    static juce::File defaultFile();

    /** Reads a cache file; anything but a whole, valid cache of this version
        leaves the cache empty. Returns whether it was used. */
    bool load (const juce::File& file);

    /** The result kept for this path, if it was scanned with this fingerprint. */
    const PluginListing::FileResult* find (const juce::String& path, const Fingerprint& now) const;

    /** Keeps a result (not one that could not be scanned). */
    void store (const PluginListing::FileResult& result, const Fingerprint& scanned);

    /** Replaces the cache file with every result kept whose file still exists,
        completely or not at all (CompleteFile). Returns false when it could not. */
    bool save (const juce::File& file) const;

    /** As save, but under a lock that every host saving the same cache file
        takes (a scan may run beside another on the same cache), and merged
        with what the file holds by then: the results stored since this
        cache was loaded replace the file's, the file keeps the rest (what
        another scan stored meanwhile), and what only this cache knows is
        added. Returns false when the file could not be written. */
    bool saveMerged (const juce::File& file) const;

    /** The file's text (UTF-8, one line) for these results, and back: what
        save writes and load reads. fromText takes any bytes: what is not a
        whole cache of this version, or could not be read safely, is refused,
        leaving the cache empty. */
    std::string toText() const;
    bool fromText (const std::string& text);

private:
    struct Entry
    {
        Fingerprint fingerprint;
        PluginListing::FileResult result;
    };

    std::map<juce::String, Entry> entries;
    std::set<juce::String> storedHere;     ///< paths whose results were stored since the load
};
