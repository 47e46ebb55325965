#pragma once

#include "audio/CallbackTiming.h"
#include "audio/MidiPath.h"
#include "audio/PluginSlot.h"
#include "audio/PluginWatchdog.h"
#include "audio/Recorder.h"
#include "audio/ToneStage.h"
#include "support/HostClock.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>

/**
    Plays the loaded plugin on the audio device: the device's callback.

    For each block it places the notes due (MidiPath), has the plugin render
    (PluginSlot, so that a plugin being prepared, released or stuck never
    holds up the audio thread, and a stuck one never holds up the rest of the
    host for long: PluginWatchdog), runs the tone stage (ToneStage) and hands
    the block to the recorder (Recorder): the recording holds exactly what the
    device plays. It refers to the plugin while it plays it, but does not own it.

    The device's callbacks run on the audio thread, except the start, which
    runs on the thread that opens the device (the message thread), and the
    stop, which may come from the device's own thread. Everything else is for
    the message thread unless its comment says otherwise.
*/
class Player : public juce::AudioIODeviceCallback,
               private juce::AsyncUpdater
{
public:
    Player() = default;
    ~Player() override;

    /** How long `play` waits by default for the audio thread to come out of
        the plugin before taking it for stuck. */
    static constexpr std::chrono::milliseconds defaultPatience { (int) (PluginWatchdog::stuckAfter * 1000) + 1000 };

    /** Message thread: plays a plugin, or none. The plugin is prepared for
        the device before the audio thread gets it, and the one it replaces
        released after the audio thread let go of it.

        Returns false, changing nothing, when the audio thread has not come
        out of the current plugin within `patience`: the plugin is stuck in
        its audio callback (see PluginWatchdog). */
    bool play (juce::AudioProcessor* instance, std::chrono::milliseconds patience = defaultPatience);

    /** Message thread: the host is ending. From now on a plugin stuck in its
        audio callback ends the process (exit code 0) after a short time. */
    void hostEnding() noexcept;

    /** Message thread: the ending has finished the recording and saved the
        plugin's state; a stuck plugin holds it up no longer (PluginWatchdog). */
    void endingSaved() noexcept;

    /** Any thread: ends the process at once, because the plugin is stuck in
        its audio callback; `code` is the exit code. */
    [[noreturn]] void endWithStuckPlugin (int code);

    /** Device (re)start: prepares the plugin, the MIDI path, the tone stage
        and the recorder for the new rate and block size. A recording at
        another rate than the new one ends here. */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;

    /** Device stop, after its last block. On the message thread the plugin
        is released at once. JUCE's JACK device reports a server that went
        away from a JACK thread; the release, which a plugin may only see on
        the message thread, then waits for it, unless the device has started
        again by then. */
    void audioDeviceStopped() override;

    /** Audio thread: one block, as described above. */
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    /** The road of the notes and "mix" settings to the plugin and the tone
        stage: the command reader queues on it. */
    MidiPath& midi() noexcept                   { return midiPath; }

    /** Volume, balance and the "weight" stage: the audio thread sets them as
        the "mix" settings come (MidiPath), any thread may. */
    ToneStage& toneStage() noexcept             { return tone; }

    /** The recording: the message thread starts and stops it. */
    Recorder& recorder() noexcept               { return recording; }
    const Recorder& recorder() const noexcept   { return recording; }

    /** Any thread: the samples the device has asked the player for, all
        devices together; the device watch judges a device's pace by it. */
    std::uint64_t samplesPlayed() const noexcept { return timing.samplesPlayed(); }

private:
    /** The unit tests' and benchmarks' one way in (tests/support/PlayerTestAccess.h). */
    friend struct PlayerTestAccess;

    /** Message thread: a stop reported from another thread, carried out. */
    void handleAsyncUpdate() override;

    std::atomic<bool> stopPending { false };    ///< a stop from another thread waits for the message thread

    PluginSlot slot;                 ///< the plugin as the audio thread renders it
    PluginWatchdog watchdog { slot };
    MidiPath midiPath;
    ToneStage tone;
    CallbackTiming timing;
    Recorder recording { timing };

    /** The host clock as the audio thread reads it at each block's start; tests replace it. */
    double (*clock)() noexcept = hostClockSeconds;

    JUCE_DECLARE_NON_COPYABLE (Player)
};
