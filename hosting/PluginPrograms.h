#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The "programs" and "program" commands: a plugin's presets as JUCE's program
    interface gives them (a VST2 plugin's programs; a VST3 plugin's program
    list, reached through its program-change parameter).

    Message thread only: plugins answer these questions on it, and a VST3
    plugin's program is a parameter change the format carries to the audio thread.
*/
namespace PluginPrograms
{
    /** The text of an ok-false "program" reply: no program has that index. */
    const juce::String& noSuchProgram();

    /** Message thread: {"ok": true, "programs": [names...], "current": index},
        "current" null for a plugin with no programs. A program the plugin
        gives no name for is named from `learntNames` (learnNames), where it
        has one. */
    juce::var listReply (juce::AudioProcessor& plugin, const juce::StringArray& learntNames = {});

    /** Message thread, while the plugin does not play: the names of the
        programs of a VST2 plugin that names a program only while it is the
        current one (amsynth: it does not answer the question for a program's
        name by its index), learnt by selecting each in turn with the format's
        own calls. The plugin is then put back as it was: its program, and its
        state, given back when the walk changed it. Nothing for a plugin that
        names its programs anyway, or has fewer than two. */
    juce::StringArray learnNames (juce::AudioPluginInstance& plugin);

    /** Message thread: the event that tells the parent the plugin's program
        changed: {"event": "program", "index", "name"}, its current program. */
    juce::var changeEvent (juce::AudioProcessor& plugin);

    /** Message thread: the "program" command. Selects the program its "index"
        names and replies {"ok": true, "name": <its name>}; an index that is not
        a whole number naming one of the plugin's programs changes nothing and
        replies {"ok": false, "error": noSuchProgram()}. */
    juce::var select (juce::AudioProcessor& plugin, const juce::var& command);
}
