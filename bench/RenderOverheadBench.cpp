// What the offline render adds to the plugin's own processing: the same
// plugin instance renders the same music twice per round, once called
// directly (only its processBlock calls timed) and once through
// OfflineRender into a WAV file as `--render` writes it (the whole render
// timed). The difference is the host's share: placing the messages, the
// slot, the tone stage, the conversion and the writing.
//
//     orvane-bench-render PLUGIN_PATH MUSIC_FILE (.mid, or event lines) [ROUNDS]

#include "audio/OfflineRender.h"
#include "audio/RecordingFormat.h"
#include "audio/TimedEvents.h"
#include "support/PendingFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double tailSeconds = 2.0;

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    double medianOf (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    /** The plugin alone: prepared as the slot prepares it, fed block by block
        with the messages OfflineRender would place; only its own calls timed. */
    double pluginOnly (juce::AudioPluginInstance& plugin, const std::vector<OfflineRender::Placed>& events, juce::int64 frames)
    {
        plugin.setNonRealtime (true);
        plugin.setPlayConfigDetails (0, 2, rate, blockSize);
        plugin.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> buffer (std::max (2, plugin.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        size_t next = 0;
        double inside = 0.0;

        for (juce::int64 done = 0; done < frames; done += blockSize)
        {
            const auto n = (int) std::min<juce::int64> (blockSize, frames - done);
            midi.clear();
            next = OfflineRender::placeInBlock (events, next, done, n, midi);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
            block.clear();

            const auto start = Clock::now();
            plugin.processBlock (block, midi);
            inside += secondsSince (start);
        }

        plugin.releaseResources();
        plugin.setNonRealtime (false);
        return inside;
    }

    /** The whole render, as the render mode runs it, into a file that is
        then thrown away; or with `toFile` false, the sound thrown away as it comes. */
    double throughTheRender (juce::AudioPluginInstance& plugin, const TimedEvents::List& music, const juce::File& out,
                             bool toFile, juce::int64& frames, double& closing)
    {
        OfflineRender::Settings settings;
        settings.sampleRate = rate;
        settings.blockSize = blockSize;
        settings.tailSeconds = tailSeconds;

        PendingFile pending (out);
        auto stream = pending.releaseOutput();
        auto wav = RecordingFormat::createWriter (stream, rate);

        const auto start = Clock::now();
        {
            OfflineRender render (plugin, settings, music);
            frames = render.run ([&] (const float* const* channels, int n)
                                 {
                                     return ! toFile || wav->writeFromFloatArrays (channels, 2, n);
                                 },
                                 [] (juce::int64, juce::int64) { return true; }).value_or (0);
        }
        const auto closingStart = Clock::now();
        wav.reset(); // the header, then the sync to the disk that a complete file waits for
        closing = secondsSince (closingStart);
        return secondsSince (start);
    }
}

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s PLUGIN_PATH MUSIC_FILE [ROUNDS]\n", argv[0]);
        return 2;
    }

    const juce::String path (argv[1]);
    const juce::File musicFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const int rounds = argc > 3 ? std::max (1, atoi (argv[3])) : 5;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());

    juce::MemoryBlock bytes;
    musicFile.loadFileAsData (bytes);
    const auto music = musicFile.hasFileExtension ("mid") ? TimedEvents::fromMidiFile (bytes) : TimedEvents::fromEventLines (bytes);

    if (! music.list)
    {
        std::fprintf (stderr, "%s: %s\n", argv[2], music.why.toRawUTF8());
        return 1;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : formats.getFormats())
        format->findAllTypesForFile (types, path);

    juce::String error;
    auto plugin = types.isEmpty() ? nullptr : formats.createPluginInstance (*types[0], rate, blockSize, error);

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "%s: no plugin (%s)\n", argv[1], error.toRawUTF8());
        return 1;
    }

    plugin->enableAllBuses();

    std::vector<OfflineRender::Placed> events;
    for (const auto& event : music.list->events)
        events.push_back ({ TimedEvents::sampleAt (event.seconds, rate), event.message });

    const auto out = juce::File::createTempFile (".wav");
    std::vector<double> own, whole, unwritten, closed, share;
    juce::int64 frames = 0;

    for (int round = 0; round < rounds; ++round)
    {
        double closing = 0.0, ignored = 0.0;
        const auto rendered = throughTheRender (*plugin, *music.list, out, true, frames, closing);
        const auto alone = pluginOnly (*plugin, events, frames);
        unwritten.push_back (throughTheRender (*plugin, *music.list, out, false, frames, ignored));
        closed.push_back (closing);
        own.push_back (alone);
        whole.push_back (rendered);
        share.push_back ((rendered - alone) / rendered);
    }

    const auto seconds = (double) frames / rate;
    std::printf ("%s: %.1f s of sound, %d rounds (medians)\n", plugin->getName().toRawUTF8(), seconds, rounds);
    std::printf ("  plugin's own processing  %8.1f ms  (%.0fx real time)\n", medianOf (own) * 1000.0, seconds / medianOf (own));
    std::printf ("  the whole render         %8.1f ms  (%.0fx real time)\n", medianOf (whole) * 1000.0, seconds / medianOf (whole));
    std::printf ("  of which closing the file %7.1f ms  (its header, and the sync to the disk before it may take its name)\n", medianOf (closed) * 1000.0);
    std::printf ("  the render, not written  %8.1f ms  (%.0fx real time)\n", medianOf (unwritten) * 1000.0, seconds / medianOf (unwritten));
    std::printf ("  the host's share         %8.1f %%   of the render (goal: at most 5 %%; rounds from %.1f to %.1f %%)\n",
                 medianOf (share) * 100.0, *std::min_element (share.begin(), share.end()) * 100.0,
                 *std::max_element (share.begin(), share.end()) * 100.0);
    return 0;
}
