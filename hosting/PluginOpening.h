#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    Opening a plugin file for "load": which plugin type of the file to play,
    and the instance of it.
*/
namespace PluginOpening
{
    /** A plugin type of a file, or why there is none to play. */
    struct FoundType
    {
        std::unique_ptr<juce::PluginDescription> type;   ///< none on failure
        bool isFirst = false;                           ///< the file's first type
        juce::String error;                             ///< the "load" reply's text on failure
    };

    /** Message thread: the type `id` names in the file (PluginListing::
        identifierOf), or the file's first type when `id` is empty. The
        formats are asked in a child process (PluginScanner), so that a broken
        module cannot take the host, and the plugin playing in it, down with it.
        Once the process is asked to end (EndingRequest), the child is ended
        or not started, and the error is LoadTexts::hostEnding. */
    FoundType findType (const juce::String& path, const juce::String& id);

    /** A plugin made to play, or why it could not be. */
    struct Opened
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;   ///< none on failure
        juce::String error;                                   ///< the "load" reply's text on failure
    };

    /** Message thread: creates an instance of `type` at the device's rate and
        block size (a VST2 plugin is told them from its first question on),
        keeps its module loaded for good (KeptModules), and accepts it only if
        it can be played as an instrument (InstrumentRule), judged as created.
        Opens nothing once the process is asked to end (LoadTexts::hostEnding). */
    Opened open (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& type,
                 double sampleRate, int blockSize);
}
