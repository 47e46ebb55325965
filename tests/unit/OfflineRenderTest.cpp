// The offline render places each message on its sample whatever the block
// size, tells the plugin it renders offline, and ends where the music and
// its tail end, not where a block does. Also what it reads its music from.

#include "PlayerRig.h"
#include "audio/OfflineRender.h"
#include "audio/TimedEvents.h"

#include <gtest/gtest.h>

using namespace playerrig;

namespace
{
    constexpr double rate = 48000.0;

    /** Sounds (1.0) from each note-on to its note-off, on the sample each
        lands on, and notes where each message landed and whether it was
        told it renders offline. */
    struct Gate : InertProcessor<juce::AudioProcessor>
    {
        Gate() : InertProcessor (2) {}

        using InertProcessor::processBlock;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            offlineWhileRendering = offlineWhileRendering && isNonRealtime();
            auto it = midi.begin();

            for (int k = 0; k < buffer.getNumSamples(); ++k)
            {
                for (; it != midi.end() && (*it).samplePosition == k; ++it)
                {
                    landed.push_back (position + k);
                    sounding = (*it).getMessage().isNoteOn();
                }

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, k, sounding ? 1.0f : 0.0f);
            }

            position += buffer.getNumSamples();
        }

        void prepareToPlay (double, int) override { offlineWhenPrepared = isNonRealtime(); position = 0; }

        juce::int64 position = 0;
        bool sounding = false;
        bool offlineWhenPrepared = false, offlineWhileRendering = true;
        std::vector<juce::int64> landed;
    };

    TimedEvents::List notesAt (std::initializer_list<double> times)
    {
        TimedEvents::List music;
        bool on = true;

        for (const auto t : times)
        {
            music.events.push_back ({ t, on ? juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, 60) });
            music.endSeconds = t;
            on = ! on;
        }

        return music;
    }

    struct Rendered
    {
        juce::int64 frames = 0;
        std::vector<float> left;
    };

    Rendered renderThrough (Gate& gate, const TimedEvents::List& music, int blockSize, std::optional<double> tail)
    {
        OfflineRender::Settings settings;
        settings.sampleRate = rate;
        settings.blockSize = blockSize;
        settings.tailSeconds = tail;
        settings.mix = { 1.0f, 0.0f, false };

        Rendered out;
        OfflineRender render (gate, settings, music);
        const auto frames = render.run ([&] (const float* const* channels, int n)
                                        {
                                            out.left.insert (out.left.end(), channels[0], channels[0] + n);
                                            return true;
                                        },
                                        [] (juce::int64, juce::int64) { return true; });
        out.frames = frames.value_or (-1);
        return out;
    }
}

TEST (OfflineRender, EachMessageLandsOnItsNearestSampleWhateverTheBlockSize)
{
    // Around the edges of blocks of 64 and 4096, and halfway between two samples.
    const auto music = notesAt ({ 63.0 / rate, 64.4 / rate, 4095.6 / rate, 4096.2 / rate, 8191.0 / rate, 12287.51 / rate });
    const std::vector<juce::int64> expected { 63, 64, 4096, 4096, 8191, 12288 };

    for (const auto block : { 64, 100, 512, 4096 })
    {
        SCOPED_TRACE (block);
        Gate gate;
        const auto rendered = renderThrough (gate, music, block, std::nullopt);

        EXPECT_EQ (gate.landed, expected);
        EXPECT_TRUE (gate.offlineWhenPrepared);
        EXPECT_TRUE (gate.offlineWhileRendering);
        EXPECT_FALSE (gate.isNonRealtime()); // given back as it was

        // Sound from each note-on to its note-off (the second note is over
        // as soon as it starts), then a second of silence, which ends the
        // render on its last frame.
        ASSERT_EQ (rendered.frames, 12288 + (juce::int64) rate);
        EXPECT_EQ (rendered.left[62], 0.0f);
        EXPECT_EQ (rendered.left[63], 1.0f);
        EXPECT_EQ (rendered.left[64], 0.0f);
        EXPECT_EQ (rendered.left[8190], 0.0f);
        EXPECT_EQ (rendered.left[8191], 1.0f);
        EXPECT_EQ (rendered.left[12287], 1.0f);
        EXPECT_EQ (rendered.left[12288], 0.0f);
    }
}

TEST (OfflineRender, TheTailIsWhatItIsGivenOrUntilSilentAtMostThirtySeconds)
{
    struct Case { std::initializer_list<double> notes; std::optional<double> tail; juce::int64 frames; };

    const Case cases[] {
        { { 0.5, 1.0 }, 0.25, 60000 },                                 // as given
        { { 0.5, 1.0 }, 0.0, 48000 },                                  // none at all
        { { 0.5 }, std::nullopt, 24000 + 30 * 48000 },                 // never silent: 30 s after the music
        { { 0.5, 1.0, 1.5, 2.0 }, std::nullopt, 96000 + 48000 },       // silent for a second after the music
    };

    for (const auto& c : cases)
    {
        Gate gate;
        EXPECT_EQ (renderThrough (gate, notesAt (c.notes), 4096, c.tail).frames, c.frames);
    }
}

TEST (TimedEvents, EventLinesAreReadInTimeOrderOrRefusedWithTheirLine)
{
    const auto read = [] (const std::string& text)
    {
        return TimedEvents::fromEventLines (juce::MemoryBlock (text.data(), text.size()));
    };

    const auto good = read ("\xef\xbb\xbf[0.5, 128, 60, 0]\r\n\n[0.25, 144, 60, 100]\n[0.5, 192, 5, 0]\n");
    ASSERT_TRUE (good.list.has_value());
    ASSERT_EQ (good.list->events.size(), 3u);
    EXPECT_TRUE (good.list->events[0].message.isNoteOn());
    EXPECT_TRUE (good.list->events[1].message.isNoteOff());         // ties keep their order
    EXPECT_EQ (good.list->events[2].message.getRawDataSize(), 2);   // a program change is two bytes
    EXPECT_EQ (good.list->endSeconds, 0.5);

    struct Refused { const char* text; int line; };

    for (const auto& bad : { Refused { "[0, 144, 60, 100]\n[0.5, 128, 60\n", 2 },
                             Refused { "[0, 144, 60]\n", 1 },
                             Refused { "\n[-1, 144, 60, 100]\n", 2 },
                             Refused { "[0, 240, 60, 100]\n", 1 },
                             Refused { "[0, 144, 128, 100]\n", 1 },
                             Refused { "[0, 144, 60.5, 100]\n", 1 },
                             Refused { "[0, 144, 60, 100]\n[1e999, 128, 60, 0]\n", 2 },
                             Refused { "[0, 144, 60, \"\xff\"]\n", 1 } })
    {
        SCOPED_TRACE (bad.text);
        const auto reading = read (bad.text);
        EXPECT_FALSE (reading.list.has_value());
        EXPECT_EQ (reading.line, bad.line);
    }
}
