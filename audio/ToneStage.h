#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** The tone stage's settings, as one "mix" command sets them. */
struct MixSettings
{
    float volume = 0.0f;  ///< 0..1
    float pan = 0.0f;     ///< -1..1; positive lowers the left channel
    bool weight = false;  ///< the tone stage's switch
};

/**
    What the host does to the plugin's sound before the device plays it: the
    "weight" tone stage (low shelf, presence peak, tanh drive, blended in by a
    smoothed wet amount) on the first two channels, then volume and a linear
    balance on every channel.

    The three settings are written by any thread (`set`) and read once per
    block by the audio thread. The wet amount, its smoothing and the filter
    states belong to the audio thread, except in `prepare`, which runs while no
    block can.
*/
class ToneStage
{
public:
    ToneStage();

    /** Any thread: the settings the next block uses, each within its range. */
    void set (const MixSettings& settings) noexcept;

    /** While no block runs (a device start, an offline render's start): sets
        the filters and the smoothing up for the rate; the wet amount jumps to
        where the switch says, with no fade across a restart. */
    void prepare (double sampleRate);

    /** While no block runs: the settings stay as they are from now on (an
        offline render sets them once, before its first block). A tone stage
        that is off then stays off, and its filters, which otherwise run while
        it is off so that switching it on is seamless, are skipped: the
        sound is the same, for a fraction of the work. */
    void holdSettings() noexcept                { settingsHeld = true; }

    /** Audio thread: the tone stage, balance and volume over one block, in
        place. A null channel pointer is skipped. Allocates nothing and takes no lock. */
    void process (float* const* channelData, int numChannels, int numSamples) noexcept
    {
        process (channelData, numChannels, 0, numSamples);
    }

    /** Audio thread: the same over the part of a block from `startSample` on
        (a block whose settings change within it goes through in parts). */
    void process (float* const* channelData, int numChannels, int startSample, int numSamples) noexcept;

    /** Audio thread, or a test between blocks: the wet amount where the last block left it. */
    float wetAmount() const noexcept            { return weightMix; }

    /** The per-sample smoothing factor `prepare` set. */
    float smoothingPerSample() const noexcept   { return weightSmoothing; }

private:
    std::atomic<float> volume { 0.8f };
    std::atomic<float> pan { 0.0f };
    std::atomic<bool> weight { false };

    juce::IIRFilter shelfFilters[2];
    juce::IIRFilter presenceFilters[2];

    float weightMix = 0.0f;
    bool settingsHeld = false;
    float weightSmoothing = 0.001f;

    JUCE_DECLARE_NON_COPYABLE (ToneStage)
};
