#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

/**
    The plugin the audio thread renders, handed between the message thread and
    the audio thread so that neither ever waits on what a plugin does.

    A plugin is prepared for the device before it is handed over and released
    after it has been taken back, on the message thread, with no lock held that
    the audio thread takes: a plugin that needs seconds to switch on or off
    never holds up a block. The hand-over itself is a pointer swap under a lock
    that the audio thread only ever tries; a block that finds it taken (for the
    few instructions of a swap) is silent.

    The audio thread marks each call into the plugin, so that another thread
    can tell a plugin that has not come back from its audio callback
    (progress, PluginWatchdog).
*/
class PluginSlot
{
public:
    PluginSlot();
    ~PluginSlot();

    /** Message thread, while no block runs (a device about to start): the
        device's rate, block size and outputs. The plugin held is prepared
        again for them. */
    void deviceStarting (double sampleRate, int blockSize, int numOutputs);

    /** Message thread, after the device's last block: the plugin held is
        released, and prepared again at the next start. */
    void deviceStopped();

    /** Message thread: hands the audio thread another plugin, or none, prepared
        for the running device (or at its next start), and releases the one it
        took back. Returns false, changing nothing, when the audio thread has
        not come out of the current plugin within `patience`: it is stuck in it. */
    bool hold (juce::AudioProcessor* plugin, std::chrono::milliseconds patience);

    /** Audio thread: renders the plugin into the device's outputs with the
        block's MIDI, or clears the outputs when there is no plugin ready (none
        held, a hand-over under way, a block longer than the device promised).
        A plugin that renders a single output channel (it cannot take the
        device's stereo layout) is heard on both of the first two.
        Returns true when the plugin rendered. Allocates nothing; takes only
        the plugin's own callback lock, and tries the hand-over lock. */
    bool render (float* const* outputs, int numOutputs, int numSamples, juce::MidiBuffer& midi) noexcept;

    /** Any thread: a count of the renders begun, and whether one is under way. */
    struct Progress
    {
        juce::uint32 rendersBegun = 0;
        bool inside = false;
    };

    Progress progress() const noexcept;

private:
    struct Playing;

    /** Message thread: a plugin made ready for the device's current format. */
    std::unique_ptr<Playing> makeReady (juce::AudioProcessor* plugin) const;

    /** Message thread: swaps `next` in under the hand-over lock. */
    bool swapIn (std::unique_ptr<Playing>& next, std::chrono::milliseconds patience);

    // Message thread only.
    double rate = 0.0;
    int blockSize = 0;
    int deviceOutputs = 0;
    juce::AudioProcessor* held = nullptr;

    std::timed_mutex handOver;          ///< guards `playing`; the audio thread only tries it
    std::unique_ptr<Playing> playing;

    std::atomic<juce::uint32> rendersBegun { 0 };
    std::atomic<bool> inside { false };

    JUCE_DECLARE_NON_COPYABLE (PluginSlot)
};
