#pragma once

#include "audio/PluginSlot.h"
#include "audio/TimedEvents.h"
#include "audio/ToneStage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

/**
    Renders a plugin offline, as fast as it goes, with a list of timed MIDI
    messages: the plugin is told it renders offline (JUCE's non-realtime
    flag), is prepared and played through the same slot as on a device
    (PluginSlot: the same layout, the one-channel case, the play head), and
    its sound goes through the same tone stage (ToneStage) before it is
    handed over, block by block, to be written: nothing of the sound is kept.

    Each message lands on the sample nearest to its time (TimedEvents::
    sampleAt), inside the block that holds that sample, whatever the block size.

    The thread that owns the plugin runs everything (the message thread in
    the host's render mode); the plugin's render is called on it too.
*/
class OfflineRender
{
public:
    /** Without a tail length, rendering ends once the output has been silent
        this long after the last message, and this long after it at most. */
    static constexpr double silenceToEnd = 1.0;
    static constexpr double longestTail = 30.0;

    struct Settings
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        std::optional<double> tailSeconds;          ///< none: until silent (see above)
        MixSettings mix { 0.8f, 0.0f, false };       ///< the live host's own until a "mix" comes
    };

    /** Called with each rendered stretch, two channels; false stops the render. */
    using Write = std::function<bool (const float* const* channels, int numFrames)>;

    /** Called after each block with the frames rendered so far and the
        length expected (the end of the music and its tail; with no tail
        length, one second of it); false stops the render. */
    using Progress = std::function<bool (juce::int64 framesDone, juce::int64 framesExpected)>;

    OfflineRender (juce::AudioProcessor& plugin, const Settings& settings, const TimedEvents::List& music);

    /** Lets go of the plugin (released, its flag set back). */
    ~OfflineRender();

    /** Renders to the end. Returns the frames written, or nothing when
        `write` or `progress` stopped it. */
    std::optional<juce::int64> run (const Write& write, const Progress& progress);

    /** Places in `midi` the messages of `events` (sorted by sample) from
        `next` on that land in the block of `numSamples` starting at
        `blockStart`, at their offsets in it; returns the index of the first
        one left for a later block. */
    struct Placed
    {
        juce::int64 sample;
        juce::MidiMessage message;
    };

    static size_t placeInBlock (const std::vector<Placed>& events, size_t next, juce::int64 blockStart,
                                int numSamples, juce::MidiBuffer& midi);

private:
    juce::AudioProcessor& plugin;
    const Settings settings;
    std::vector<Placed> events;
    juce::int64 endOfMusic = 0;
    bool wasNonRealtime = false;

    PluginSlot slot;
    ToneStage tone;

    JUCE_DECLARE_NON_COPYABLE (OfflineRender)
};
