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
        "current" null for a plugin with no programs. */
    juce::var listReply (juce::AudioProcessor& plugin);

    /** Message thread: the "program" command. Selects the program its "index"
        names and replies {"ok": true, "name": <its name>}; an index that is not
        a whole number naming one of the plugin's programs changes nothing and
        replies {"ok": false, "error": noSuchProgram()}. */
    juce::var select (juce::AudioProcessor& plugin, const juce::var& command);
}
