#pragma once

#include "hosting/PluginScanner.h"

#include <optional>
#include <vector>

/**
    The plugin list: what a scan found in each plugin file, as the lines the
    parent reads and as the records the scan cache keeps.

    Every function here is pure and runs on any thread.
*/
namespace PluginListing
{
    /** One plugin type in a file. */
    struct Type
    {
        juce::String id;        ///< identifierOf: names this type among the file's types in "load"
        juce::String name, vendor, version;
        juce::String format;    ///< "VST3" or "VST2"
        juce::String category;
        bool instrument = false; ///< "load" plays it (InstrumentRule) and it claims to be an instrument (claimsInstrument)
        int outputs = 0;        ///< output channels, as the format reports them

        bool operator== (const Type&) const;
    };

    /** Why a file lists no playable type. */
    enum class Failure
    {
        none,
        crashed,      ///< the scan process died while it opened the file
        timedOut,     ///< the scan process was ended at its time limit
        notAPlugin,   ///< neither format found a plugin in it
        noInstrument, ///< its types are listed, but "load" plays none of them
        notScanned    ///< no scan process could be started: nothing is known (never cached)
    };

    /** What one scan of a plugin file found. */
    struct FileResult
    {
        juce::String path;
        std::vector<Type> types;
        Failure failure = Failure::none;

        bool operator== (const FileResult&) const;
    };

    /** A type's identifier: its format and the format's 32-bit id for it, in
        hex ("VST3-1a2b3c4d", "VST2-4f725632"). It does not depend on the
        file's path, name or version, so it stays the same where the file is
        installed or moved, and it tells apart the types of a VST3 bundle or a
        VST2 shell. */
    juce::String identifierOf (const juce::PluginDescription& type);

    /** Whether a type says itself that it is an instrument, as its format
        lets it: VST2 by its synth flag (JUCE's isInstrument) or its "Synth"
        category, VST3 by the "Instrument" category (JUCE's isInstrument).
        A plugin that takes MIDI and sounds, but claims neither (an
        audio-to-MIDI trigger, a MIDI-driven effect), is no instrument in the
        list, although "load" takes it. */
    bool claimsInstrument (const juce::PluginDescription& type);

    /** The same claim as far as a type's listed format and category tell it
        (not the VST2 synth flag), for types kept by an earlier version of the
        list. */
    bool categoryClaimsInstrument (const juce::String& format, const juce::String& category);

    /** The result of a scan of a file by PluginScanner::judgeTypesInChildProcess. */
    FileResult resultOf (const juce::String& path, PluginScanner::Outcome outcome,
                         const std::vector<PluginScanner::FoundType>& found);

    /** The lines the parent reads for one file: one per type, then one for
        its failure, if it has one. */
    std::vector<juce::var> linesFor (const FileResult& file);

    /** The closing line of a scan. */
    struct Totals
    {
        int files = 0, plugins = 0, instruments = 0, failed = 0, cached = 0, children = 0;
    };
    juce::var totalsLine (const Totals& totals);

    /** A failure's name in the lines and the cache ("crashed", "timedOut",
        "notAPlugin", "noInstrument", "notScanned"; "" for none), and back. */
    juce::String nameOf (Failure failure);
    std::optional<Failure> failureNamed (const juce::String& name);

    /** A file's record as the cache keeps it (without its path), and back;
        nullopt unless every key is there with a value of its kind. */
    juce::var toRecord (const FileResult& file);
    std::optional<FileResult> fromRecord (const juce::String& path, const juce::var& record);
}
