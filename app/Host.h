#pragma once

#include "audio/DeviceWatch.h"
#include "audio/HostClock.h"
#include "audio/MidiScheduler.h"
#include "audio/PluginSlot.h"
#include "audio/PluginWatchdog.h"
#include "hosting/LaterTurnDisposal.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>

/**
    The process's application object.

    Owns everything that lives longer than one command: the audio device, the
    player that runs the plugin on it, the plugin formats, the loaded plugin
    and its editor window. Every member is touched only on the message thread,
    except `player`, whose device callbacks run on the audio thread.
*/
class Host : public juce::JUCEApplication
{
public:
    //==============================================================================
    /**
        Plays the loaded plugin on the audio device and shapes what it renders.

        The player renders the plugin itself (PluginSlot), with the notes of
        "midi" placed for each block (MidiScheduler), so that a plugin being
        prepared, released or stuck never holds up the audio thread, and a stuck
        one never holds up the rest of the host for long (PluginWatchdog).
        After the plugin has rendered into the device's buffers, a tone stage (low shelf, presence peak, tanh drive, blended in by a smoothed
        wet amount) runs on the first two channels, then volume and a linear
        balance are applied to every channel.

        The three settings are written by the message thread and read once per
        block by the audio thread. `weightMix`, `weightSmoothing` and the filter
        states belong to the audio thread, except during a device start, which
        JUCE never runs concurrently with a block.
    */
    struct LayerPlayer : juce::AudioProcessorPlayer,
                         private juce::AsyncUpdater
    {
        LayerPlayer();

        /** Message thread: finishes a recording still open, while every member
            its writer reports to is still alive. */
        ~LayerPlayer() override;

        /** Message thread: plays a plugin, or none. The plugin is prepared for
            the device before the audio thread gets it, and the one it replaces
            released after the audio thread let go of it.

            Returns false, changing nothing, when the audio thread has not come
            out of the current plugin within `patience`: the plugin is stuck in
            its audio callback (see PluginWatchdog).

            A plugin that renders a single output channel is heard on both of the
            first two: it cannot take the device's stereo layout and renders into
            the first channel only, which the block callback then copies into the second.
        */
        bool play (juce::AudioProcessor* instance,
                   std::chrono::milliseconds patience = std::chrono::milliseconds ((int) (PluginWatchdog::stuckAfter * 1000) + 1000));

        /** Message thread: the host is ending. From now on a plugin stuck in its
            audio callback ends the process (exit code 0) after a short time. */
        void hostEnding() noexcept;

        /** Any thread: ends the process at once, because the plugin is stuck in
            its audio callback; `code` is the exit code. */
        [[noreturn]] void endWithStuckPlugin (int code);

        /** Device (re)start: prepares the plugin, then the MIDI path and the tone stage for the new rate. */
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;

        /** Device stop, after its last block. On the message thread the plugin
            is released at once. JUCE's JACK device reports a server that went
            away from a JACK thread; the release, which a plugin may only see on
            the message thread, then waits for it, unless the device has started
            again by then.
        */
        void audioDeviceStopped() override;

        /** Audio thread: renders the plugin, then runs the mix stage in place. */
        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                               int numInputChannels,
                                               float* const* outputChannelData,
                                               int numOutputChannels,
                                               int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;

        /** Audio thread: the tone stage, balance and volume over one block, in place.
            A null channel pointer is skipped. Allocates nothing and takes no lock.
        */
        void processMixStage (float* const* channelData, int numChannels, int numSamples) noexcept;

        /** Message thread: the "mix" command. Sets all three settings, clamped. */
        void applyMixCommand (const juce::var& command);

        /** Message thread: the "midi" command. Queues three bytes, with the time
            their line arrived on the host clock, for the audio thread to place;
            a command without a "data" array of at least three elements is ignored.
        */
        void queueMidiCommand (const juce::var& command, double arrivalTime);

        /** Audio thread, before the plugin renders a block: moves the notes of
            "midi" due in it from the inbox into the block's MIDI, at a fixed
            latency after their arrival on the device's clock (MidiScheduler).
            Allocates nothing and takes no lock.
        */
        void placeQueuedMidi (double blockStart, int numSamples) noexcept;

        /** Device start: restarts the device clock for the new rate and block
            size. Notes waiting in the inbox stay there: they are placed in the
            first blocks after the start. */
        void prepareMidiPath (double rate, int nominalBlockSize);

        /** Message thread: starts recording what the device plays into a 16-bit
            stereo WAV file at the given rate, replacing any file at that path.
            Returns false, and leaves a running recording alone, when one runs
            already or the file cannot be opened for writing.
        */
        bool startRecording (const juce::File& file, double rate);

        /** Message thread: finishes the recording, if one runs. When it returns,
            every queued block is in the file and the file is complete and closed.
        */
        void stopRecording();

        /** Audio thread: queues one block's first two channels for the writer
            thread; a missing channel is recorded as silence. A block the queue
            has no room for is dropped and sets `writeFailed`.
        */
        void handOverToRecorder (const float* const* channelData, int numChannels, int numSamples) noexcept;

        /** Audio thread, at the start of each block: whether the device went on
            without us for a while since the last one (a block that was late by
            far more than the device buffers), so that a recording running then
            lacks time the device played. */
        bool timeWasLostBefore (double blockStart, int numSamples) noexcept;

        /** Audio thread: the recording running, if any, lacks time the device
            played; its "record-stop" says so. */
        void markRecordingShort() noexcept;
        /** Message thread: finishes a running recording, if one runs, as one that
            lost blocks: the device it recorded from has gone. The file holds what
            was played until then; the next "record-stop" replies ok false.
        */
        void cutRecordingShort();

        /** Any thread: the samples the device has asked the player for, all
            devices together; the device watch judges a device's pace by it. */
        std::uint64_t samplesPlayed() const noexcept { return playedSamples.load (std::memory_order_relaxed); }

        /** Message thread: whether a recording runs. */
        bool isRecording() const noexcept { return writer != nullptr; }

        /** Message thread: whether the last recording dropped a block or could not
            write all of its file. Cleared when the next recording starts.
        */
        bool recordingFailed() const noexcept { return writeFailed; }

    private:
        /** The unit tests' and benchmarks' one way in (tests/support/LayerPlayerTestAccess.h). */
        friend struct LayerPlayerTestAccess;

        /** Message thread: a stop reported from another thread, carried out. */
        void handleAsyncUpdate() override;

        std::atomic<bool> stopPending { false };    ///< a stop from another thread waits for the message thread
        std::atomic<std::uint64_t> playedSamples { 0 };  ///< audio thread: counted at every block

        PluginSlot slot;                 ///< the plugin as the audio thread renders it
        PluginWatchdog watchdog { slot };
        juce::MidiBuffer placedMidi;     ///< audio thread: the notes placed in one block; its room reserved, never lent out

        /** Audio thread: the MIDI one block hands the plugin, a copy of `placedMidi`.
            JUCE's VST2 host swaps the buffer it is given with one of its own
            (the plugin's MIDI output), so the room of this one is the format's
            to keep or lose; ours stays in `placedMidi`. */
        juce::MidiBuffer pluginMidi;

        std::atomic<float> volume { 0.8f };
        std::atomic<float> pan { 0.0f };
        std::atomic<bool> weight { false };
        std::atomic<bool> monoPlugin { false };  ///< the plugin renders one channel, copied into the second

        juce::IIRFilter shelfFilters[2];
        juce::IIRFilter presenceFilters[2];

        juce::TimeSliceThread writerThread { "Orvane WAV writer" };
        juce::CriticalSection writerLock;   ///< guards `writer` between the message and audio threads
        std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
        std::atomic<bool> writeFailed { false }; ///< a block was dropped or the file not fully written

        float weightMix = 0.0f;
        float weightSmoothing = 0.001f;

        // Audio thread: where the last block started on the host clock, and its length.
        double lastBlockStart = 0.0;
        double lastBlockSeconds = 0.0;
        double deviceRate = 48000.0;     ///< set at each device start

        /** Zeros standing in for a channel the device does not have, sized at device start. */
        std::vector<float> silence;

        MidiInbox midiInbox;            ///< "midi" notes: written by the message thread, read by the audio thread
        MidiScheduler midiScheduler;    ///< audio thread; reset at every device start
        bool reportedFullInbox = false; ///< message thread: notes are being dropped and stderr has said so

        /** The host clock as the audio thread reads it at each block's start; tests replace it. */
        double (*clock)() noexcept = hostClockSeconds;
    };

    //==============================================================================
    /** The plugin editor's window. Closing it only hides it: the window and the
        editor it holds are kept until another plugin is loaded or the host ends.
    */
    class Window : public juce::DocumentWindow
    {
    public:
        Window();
        void closeButtonPressed() override;

        /** A plugin's editor may have no size for a moment (a VST2 editor while
            it opens its view again): the window then keeps its size rather than
            shrinking to its borders, and follows the editor once it has one. */
        void childBoundsChanged (juce::Component* child) override;
    };

    //==============================================================================
    Host() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    /** Message thread: runs one parsed input line, read at arrivalTime on the
        host clock (hostClockSeconds), which places a "midi" note. Writes at most one reply.
    */
    void handleCommand (const juce::var& command, double arrivalTime);

    /** Message thread: writes {"ok": ok, "name": text} or {"ok": ok, "error": text}. */
    void sendStatus (bool ok, const juce::String& text);

    /** Starts the detached thread that reads standard input and posts each line. */
    void startReader();

    /** Message thread: the "load" command. Finds the plugin type in the file that
        "id" names (PluginListing::identifierOf), or the first one without it,
        instantiates it at the device's rate and block size and, if it takes MIDI
        and has an output, swaps it in. Writes exactly one status reply; a failure
        leaves everything as it was.
    */
    void loadPlugin (const juce::var& command);

    /** Message thread: hands the command's "state" text to the plugin.
        Returns false when the command carries no usable state text.
    */
    bool restoreStateFromMessage (const juce::var& command);

    /** Message thread: writes the plugin's state to `stateFile`, if there is a
        plugin, a state file and a non-empty state. A failed write is reported on
        standard error and otherwise ignored.
    */
    void saveState();

    /** Message thread: the "state" command. Replies with the state as text and
        saves it to the state file.
    */
    void sendState();

    /** Message thread: the "record-start" command. Replies "Gravacao VST". */
    void startRecordingCommand (const juce::var& command);

    /** Message thread: the "editor" command. Shows the plugin's editor (or a
        generic one) in a window created once per plugin, owned by the parent's window.
    */
    void showEditor (const juce::var& command);

    /** Message thread: the "audio" command. Opens a new modal audio-settings dialog. */
    void showAudioSettings (const juce::var& command);

    /** Message thread: closes any audio-settings dialog, and any drop-down menu, still open. */
    void closeAudioSettings();

    /** Message thread: shows a window, makes the "ownerWindow" of the command its
        owner if that names a live window, and brings it to the front with focus.
    */
    void showWindow (juce::Component& window, const juce::var& command);

    /** Message thread: the "record-stop" command. Replies "Gravacao VST finalizada",
        with ok false when a block was dropped or the file could not be written.
    */
    void stopRecordingCommand();

    /** Message thread: the "status" command. Replies with the loaded plugin, whether
        a recording runs and the device the host plays on; changes nothing.
    */
    void sendHostStatus();

    /** Message thread, with a plugin loaded: the "programs" command. Replies
        with the plugin's program names and the current program. */
    void sendPrograms();

    /** Message thread, with a plugin loaded: the "program" command. Selects a
        program and replies with its name once a block has rendered with it
        (see letParameterChangesSettle), or ok false for an index out of range. */
    void selectProgram (const juce::var& command);

    /** Message thread, with a plugin loaded: the "parameters" command. Replies
        with every parameter of the plugin and its current value. */
    void sendParameters();

    /** Message thread, with a plugin loaded: the "set-parameter" command. Sets
        one parameter's normalised value; no reply. */
    void setParameter (const juce::var& command);

    /** Message thread: a program or parameter value was just set; the plugin's
        audio side may take it only at its next block. */
    void noteUnsettledParameters();

    /** Message thread, before the plugin is asked for its state: if a program
        or parameter was set since the last time, waits until a whole block has
        been rendered after it (about two blocks; 250 ms at most, when the
        device plays no more). */
    void letParameterChangesSettle();

private:
    /** The unit tests' one way in (tests/support/HostTestAccess.h). */
    friend struct HostTestAccess;

    //==============================================================================
    juce::AudioDeviceManager deviceManager;
    LayerPlayer player;

    /** Notices a lost device and opens the default output again; a recording
        running when the device goes is finished there. */
    DeviceWatch deviceWatch { deviceManager,
                              [this] { return player.samplesPlayed(); },
                              [this] { player.cutRecordingShort(); } };
    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::DocumentWindow> editorWindow;
    juce::String pluginPath;
    juce::String pluginId;          ///< the loaded type's identifier (PluginListing::identifierOf)
    bool pluginIsFirstType = false; ///< the loaded type is the first one in its file
    juce::File stateFile;

    bool parametersUnsettled = false;             ///< see letParameterChangesSettle
    std::uint64_t samplesAtParameterChange = 0;   ///< the player's count when one was set

    /** Plugins a swap replaced, waiting for a later turn of the message loop. */
    LaterTurnDisposal<juce::AudioPluginInstance> retiredPlugins;

    /** Message thread: destroys the plugin a swap replaced on a later turn of
        the message loop than this one. JUCE 7.0.5's VST3 host frees its run
        loop with the last VST3 instance, while a callback of that run loop,
        fetched for the current turn before the instance went (its editor's
        descriptor was ready), may still be called after it: destroying the
        instance in this turn is a use after free. */
    void retirePlugin (std::unique_ptr<juce::AudioPluginInstance> outgoing);

    JUCE_DECLARE_NON_COPYABLE (Host)
};
