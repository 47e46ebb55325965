#pragma once

#include "app/CommandOutcome.h"
#include "app/LiveCommands.h"
#include "app/EventChannel.h"
#include "audio/DeviceWatch.h"
#include "audio/Player.h"
#include "hosting/LoadedPlugin.h"
#include "hosting/PluginChangeWatch.h"
#include "windows/EditorWindow.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

/**
    The process's application object, and the host mode of the executable.

    Owns everything that lives longer than one command: the audio device, the
    player that plays the plugin on it and the watch that keeps a device open,
    the plugin formats, the loaded plugin and its editor window. It reads the
    commands (CommandReader), carries each one out and writes its reply
    (ReplyChannel).

    Every member is touched only on the message thread, except `player`, whose
    device callbacks run on the audio thread, and `live`, which the reader
    thread hands "midi" and "mix" to.
*/
class Host : public juce::JUCEApplication
{
public:
    Host() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;

    /** Message thread: runs the mode the command line asks for (a scan child,
        the plugin list), or opens the default output and starts reading commands. */
    void initialise (const juce::String& commandLine) override;

    /** Message thread, after the message loop: saves the plugin's state,
        closes the windows, lets go of the plugin and the device. */
    void shutdown() override;

    /** Message thread: runs one parsed input line, read at arrivalTime on the
        host clock, which places a "midi" note. Writes at most one reply, and
        exactly one for a command with a reply id (ReplyId). */
    void handleCommand (const juce::var& command, double arrivalTime);

    /** Message thread: a "midi" or "mix" with a reply id that the reader took
        to the audio thread itself (LiveCommands), at its place among the
        other lines: writes its reply. */
    void answerLiveCommand (const juce::var& command, LiveCommands::Taken taken);

private:
    /** The unit tests' one way in (tests/support/HostTestAccess.h). */
    friend struct HostTestAccess;

    //==============================================================================
    // Each command's handler returns its reply; one that gives none returns
    // nothing, or whether it was carried out. The dispatcher turns that into
    // the line it writes (CommandOutcome).

    // The plugin (HostPluginCommands.cpp).

    /** "load": finds the plugin type in the file that "id" names, or the
        first one without it, instantiates it at the device's rate and block
        size and, if it takes MIDI and has an output, swaps it in. Always
        replies; a failure leaves everything as it was. */
    juce::var loadPlugin (const juce::var& command);

    /** Hands the command's "state" text to the plugin. Returns false when the
        command carries no usable state text. */
    bool restoreStateFromMessage (const juce::var& command);

    /** Writes the plugin's state to its state file, if there is a plugin, a
        state file and a non-empty state. */
    void saveState();

    /** "state": the state as text; also saves it to the state file. */
    juce::var stateReply();

    /** "programs": the plugin's program names and the current program. */
    juce::var programsReply();

    /** "program": selects a program; replies with its name once a block has
        rendered with it (see letParameterChangesSettle), or ok false for an
        index out of range. */
    juce::var selectProgram (const juce::var& command);

    /** "parameters": every parameter of the plugin and its current value. */
    juce::var parametersReply();

    /** "set-parameter": sets one parameter's normalised value; no reply.
        False for an unknown parameter or a value that is no number. */
    bool setParameter (const juce::var& command);

    /** A program or parameter value was just set; the plugin's audio side may
        take it only at its next block. */
    void noteUnsettledParameters();

    /** Before the plugin is asked for its state: if a program or parameter
        was set since the last time, waits until a whole block has been
        rendered after it (about two blocks; 250 ms at most, when the device
        plays no more). */
    void letParameterChangesSettle();

    //==============================================================================
    // The rest (HostCommands.cpp, with the dispatch).

    /** Carries out one command: its reply, or whether it was carried out. */
    CommandOutcome runCommand (const juce::var& command, double arrivalTime);

    /** "status": the loaded plugin, whether a recording runs and the device
        the host plays on; changes nothing. */
    juce::var statusReply();

    /** "devices": every output device, the one playing and the one chosen; changes nothing. */
    juce::var devicesReply();

    /** "device": opens the output named by "deviceType" and "name" at the
        "sampleRate" and "blockSize" given (optional), or refuses and plays on
        the device that played before (HostDeviceCommands.cpp). */
    juce::var switchDevice (const juce::var& command);

    /** "record-start": "Gravacao VST". */
    juce::var startRecording (const juce::var& command);

    /** "record-stop": "Gravacao VST finalizada", ok false when the recording
        lost time or could not be written completely. */
    juce::var stopRecording();

    /** "editor": shows the plugin's editor (or a generic one) in a window made
        once per plugin, owned by the parent's window. False without a
        window system. */
    bool showEditor (const juce::var& command);

    /** "audio": opens a new modal audio-settings dialog. False without a
        window system, or when none could be opened. */
    bool showAudioSettings (const juce::var& command);

    /** "events": turns the events on or off (EventChannel); false for an
        "on" that is neither true nor false. */
    bool setEvents (const juce::var& command);

    /** A lost device: a recording still running is finished, and said so. */
    void deviceLost();

    /** The device watch's word of a device lost or back, as an event. */
    void tellDevice (bool back, const juce::String& device);

    //==============================================================================
    juce::AudioDeviceManager deviceManager;
    Player player;

    /** "midi" and "mix" on their way to the player, shared with the reader thread. */
    const std::shared_ptr<LiveCommands> live = std::make_shared<LiveCommands> (player.midi());

    /** Notices a lost device and opens the default output again; a recording
        running when the device goes is finished there. */
    DeviceWatch deviceWatch { deviceManager,
                              [this] { return player.samplesPlayed(); },
                              [this] { deviceLost(); } };

    juce::AudioPluginFormatManager formatManager;
    LoadedPlugin plugin;

    /** What the parent hears of between replies, once it asks. */
    EventChannel events;

    /** The changes the plugin makes that the parent did not ask for. */
    PluginChangeWatch pluginWatch { [this] (const juce::var& event) { events.post (event); } };
    std::unique_ptr<EditorWindow> editorWindow;

    bool parametersUnsettled = false;             ///< see letParameterChangesSettle
    std::uint64_t samplesAtParameterChange = 0;   ///< the player's count when one was set

    JUCE_DECLARE_NON_COPYABLE (Host)
};
