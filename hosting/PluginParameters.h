#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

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
        "bypass"}, ...]}, in the plugin's parameter order, leaving out the
        MIDI controller stand-ins `standIns` flags (midiControllerStandInsOf;
        none when empty): each entry keeps the index JUCE gives the parameter.

        "id" is the format's identifier as text (a VST3 parameter's ParamID; a
        VST2 parameter has none but its index), or null when the parameter has
        none. "steps" is 0 for a continuous parameter. "program" marks the
        parameter a VST3 plugin changes programs through (see isProgramParameter),
        "bypass" the plugin's bypass parameter.
    */
    juce::var listReply (juce::AudioProcessor& plugin, const std::vector<bool>& standIns = {});

    /** Message thread: the "set-parameter" command. Finds the parameter by "id"
        (a string or a number, compared as text) or, without an "id", by
        "index", and sets its normalised value to "value" clamped to 0..1.
        Returns false, changing nothing, when the parameter is unknown, is a
        MIDI controller stand-in, or the value is not a finite number; else
        true, with the parameter set in `applied` when one is given.
    */
    bool apply (juce::AudioProcessor& plugin, const juce::var& command, const std::vector<bool>& standIns = {},
                juce::AudioProcessorParameter** applied = nullptr);

    /** Message thread: the event that tells the parent a parameter's value
        changed: {"event": "parameter", "index", "id", "value", "text"}, the
        keys as "parameters" gives them, its current value. */
    juce::var changeEvent (juce::AudioProcessorParameter& parameter);

    /** Message thread: whether `parameter` is the one through which a VST3
        plugin's programs are selected. JUCE 7.0.5 keeps the format's
        program-change flag to itself, so it is recognised as JUCE's program
        interface uses it: a discrete parameter with one step per program whose
        value is the current program, on a VST3 plugin with two or more programs. */
    bool isProgramParameter (juce::AudioProcessor& plugin, juce::AudioProcessorParameter& parameter);

    /** Message thread: which of a VST3 plugin's
        parameters stand for MIDI controllers rather than being knobs of its
        own, one flag per parameter in order.

        A VST3 plugin receives controllers as parameter changes, through the
        parameters its IMidiMapping assigns to them. JUCE's VST3 wrapper (the
        plugin side) adds one such parameter per controller and channel,
        16 x 130 of them, after the plugin's own: ParamIDs in one run from an
        offset, in channel-major order, each named "MIDI CC <channel>|<controller>"
        and flagged neither automatable nor stepped. JUCE 7.0.5's VST3 host
        keeps the plugin's IMidiMapping to itself, so they are recognised by
        all of those marks together: a parameter is a stand-in only when it is
        not automatable, continuous, named for a channel and controller in
        range, and its ParamID is the run's offset plus that controller's place
        in the run, the offset being the one the parameter for channel 0,
        controller 0 has. A knob a plugin maps to a controller itself is
        automatable, or lies outside the run, and stays. */
    std::vector<bool> midiControllerStandIns (const juce::Array<juce::AudioProcessorParameter*>& parameters);

    /** Message thread: midiControllerStandIns for a VST3 plugin; all false
        for any other. It asks every parameter its name: the loaded plugin
        keeps the answer (its parameters do not change while it is loaded). */
    std::vector<bool> midiControllerStandInsOf (juce::AudioProcessor& plugin);
}
