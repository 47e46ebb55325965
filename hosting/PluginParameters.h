#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The "parameters" and "set-parameter" commands: a plugin's parameters as
    JUCE's hosted parameters give them.

    Message thread only. A value set here reaches the audio thread the way the
    format carries it: a VST3 plugin's through JUCE's parameter queue, read at
    the next block; a VST2 plugin's through its setParameter call, under the
    lock JUCE's VST2 host holds around it and around each render.
*/
namespace PluginParameters
{
    /** Message thread: {"ok": true, "parameters": [{"index", "id", "name",
        "value", "text", "label", "steps", "automatable", "program",
        "bypass"}, ...]}, in the plugin's parameter order.

        "id" is the format's identifier as text (a VST3 parameter's ParamID; a
        VST2 parameter has none but its index), or null when the parameter has
        none. "steps" is 0 for a continuous parameter. "program" marks the
        parameter a VST3 plugin changes programs through (see isProgramParameter),
        "bypass" the plugin's bypass parameter.
    */
    juce::var listReply (juce::AudioProcessor& plugin);

    /** Message thread: the "set-parameter" command. Finds the parameter by "id"
        (a string or a number, compared as text) or, without an "id", by
        "index", and sets its normalised value to "value" clamped to 0..1.
        Returns false, changing nothing, when the parameter is unknown or the
        value is not a finite number.
    */
    bool apply (juce::AudioProcessor& plugin, const juce::var& command);

    /** Message thread: whether `parameter` is the one through which a VST3
        plugin's programs are selected. JUCE 7.0.5 keeps the format's
        program-change flag to itself, so it is recognised as JUCE's program
        interface uses it: a discrete parameter with one step per program whose
        value is the current program, on a VST3 plugin with two or more programs. */
    bool isProgramParameter (juce::AudioProcessor& plugin, juce::AudioProcessorParameter& parameter);
}
