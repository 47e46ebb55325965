#include "audio/OfflineRender.h"

#include "audio/MidiScheduler.h"

#include <chrono>

namespace
{
    /** Below half a step of the 16-bit file: what it writes as zero. */
    constexpr float quiet = 1.0f / 65536.0f;

    constexpr int numChannels = 2;
}

OfflineRender::OfflineRender (juce::AudioProcessor& pluginToRender, const Settings& chosen, const TimedEvents::List& music)
    : plugin (pluginToRender), settings (chosen)
{
    events.reserve (music.events.size());

    for (const auto& event : music.events)
        events.push_back ({ TimedEvents::sampleAt (event.seconds, settings.sampleRate), event.message });

    endOfMusic = TimedEvents::sampleAt (music.endSeconds, settings.sampleRate);

    // Before it is prepared: a plugin may choose its quality as it prepares.
    wasNonRealtime = plugin.isNonRealtime();
    plugin.setNonRealtime (true);

    tone.set (settings.mix);
    tone.prepare (settings.sampleRate);
    tone.holdSettings();

    slot.deviceStarting (settings.sampleRate, settings.blockSize, numChannels);
    slot.hold (&plugin, std::chrono::milliseconds (0));
}

OfflineRender::~OfflineRender()
{
    slot.hold (nullptr, std::chrono::milliseconds (0));
    plugin.setNonRealtime (wasNonRealtime);
}

size_t OfflineRender::placeInBlock (const std::vector<Placed>& events, size_t next, juce::int64 blockStart,
                                    int numSamples, juce::MidiBuffer& midi)
{
    for (; next < events.size() && events[next].sample < blockStart + numSamples; ++next)
        midi.addEvent (events[next].message, (int) std::max<juce::int64> (0, events[next].sample - blockStart));

    return next;
}

std::optional<juce::int64> OfflineRender::run (const Write& write, const Progress& progress)
{
    const auto rate = settings.sampleRate;
    const auto untilSilent = ! settings.tailSeconds.has_value();
    const auto tailFrames = TimedEvents::sampleAt (untilSilent ? longestTail : *settings.tailSeconds, rate);
    const auto end = endOfMusic + tailFrames;
    const auto expected = untilSilent ? endOfMusic + TimedEvents::sampleAt (silenceToEnd, rate) : end;
    const auto silenceFrames = TimedEvents::sampleAt (silenceToEnd, rate);

    juce::AudioBuffer<float> block (numChannels, settings.blockSize);
    juce::MidiBuffer placed, forPlugin;
    MidiScheduler::reserveFor (placed);
    MidiScheduler::reserveFor (forPlugin);

    size_t next = 0;
    juce::int64 done = 0, quietRun = 0;

    for (bool ended = false; ! ended && done < end;)
    {
        const auto numSamples = (int) std::min<juce::int64> (settings.blockSize, end - done);

        placed.clear();
        next = placeInBlock (events, next, done, numSamples, placed);

        // A copy the format may keep or swap, as on a device (MidiPath).
        forPlugin.clear();
        forPlugin.addEvents (placed, 0, -1, 0);

        auto* const* channels = block.getArrayOfWritePointers();
        slot.render (channels, numChannels, numSamples, forPlugin);
        tone.process (channels, numChannels, numSamples);

        auto frames = numSamples;

        // Rendering until silent ends on the frame that completes the
        // silence after the music, whatever the block size.
        if (untilSilent)
        {
            for (int i = std::max<int> (0, (int) (endOfMusic - done)); i < numSamples; ++i)
            {
                const auto isQuiet = std::abs (channels[0][i]) < quiet && std::abs (channels[1][i]) < quiet;
                quietRun = isQuiet ? quietRun + 1 : 0;

                if (quietRun >= silenceFrames)
                {
                    frames = i + 1;
                    ended = true;
                    break;
                }
            }
        }

        if (! write (block.getArrayOfReadPointers(), frames))
            return std::nullopt;

        done += frames;

        if (! progress (done, expected))
            return std::nullopt;
    }

    return done;
}
