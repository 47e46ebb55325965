// The MIDI scheduler on the callback patterns of the devices parents have:
// every note is played a fixed latency after it arrived, however the device's
// callbacks are spaced (see CallbackPatterns.h for the patterns and the truth
// they are judged against). And the inbox the notes wait in.

#include "CallbackPatterns.h"
#include "audio/AudioThreadChecks.h"

#include <gtest/gtest.h>

#include <thread>

using namespace callbackpatterns;

TEST (MidiPlacement, EveryNoteWithinASampleOfItsPlaceOnEveryKindOfDevice)
{
    for (const auto& pattern : allPatterns())
    {
        const auto placement = place (pattern);
        ASSERT_GT (placement.notes, 3000) << pattern.name;

        // An overrun: the notes whose place the device played without us, and
        // those of the 50 ms after it, which go two blocks late until the clock
        // takes the new line, are off and late; a note every 5 ms makes a dozen.
        const auto overrun = pattern.name == "an overrun of two blocks";
        const auto off = std::count_if (placement.errors.begin(), placement.errors.end(), [] (double e) { return std::abs (e) > 1; });

        EXPECT_LE (quantileOfSize (placement.errors, 0.99), 1.0) << pattern.name;
        EXPECT_LE (off, overrun ? 16 : 0) << pattern.name;
        EXPECT_LE (placement.late, overrun ? 16 : 0) << pattern.name;
    }
}

TEST (MidiPlacement, AFloodIsHandedOverInOrderOverAsManyBlocksAsItNeeds)
{
    MidiScheduler scheduler;
    scheduler.reset (rate, 512);
    MidiInbox inbox;
    juce::MidiBuffer midi;
    MidiScheduler::reserveFor (midi);

    // Note-ons and their note-offs, all long overdue when the first block comes.
    constexpr int pairs = 3000;

    for (int i = 0; i < pairs; ++i)
    {
        ASSERT_TRUE (inbox.push ({ { 0x90, (std::uint8_t) (i % 128), 100 }, origin - 1.0 }));
        ASSERT_TRUE (inbox.push ({ { 0x80, (std::uint8_t) (i % 128), 0 }, origin - 1.0 }));
    }

    const auto* const room = midi.data.data();
    std::vector<std::pair<int, int>> received;   // (status, key) in the order the plugin gets them
    auto t = origin;

    while (received.size() < 2 * pairs)
    {
        {
            // In Debug builds an allocation here ends the test run (AudioThreadChecks).
            const AudioThreadChecks::ScopedRealtimeSection asOnTheAudioThread;
            midi.clear();
            scheduler.placeDue (t, 512, inbox, midi);
        }

        t += 512 / rate;

        ASSERT_LE (midi.getNumEvents(), MidiScheduler::maxNotesPerBlock);
        ASSERT_EQ (midi.data.data(), room) << "the buffer moved: it grew on the audio thread";

        for (const auto metadata : midi)
        {
            EXPECT_EQ (metadata.samplePosition, 0);
            received.emplace_back (metadata.data[0], metadata.data[1]);
        }
    }

    for (int i = 0; i < pairs; ++i)
    {
        EXPECT_EQ (received[(size_t) (2 * i)], std::make_pair (0x90, i % 128));
        EXPECT_EQ (received[(size_t) (2 * i + 1)], std::make_pair (0x80, i % 128));
    }
}

TEST (MidiInbox, AFullInboxDropsTheNewestAndCountsThem)
{
    MidiInbox inbox;

    for (int i = 0; i < MidiInbox::capacity; ++i)
        ASSERT_TRUE (inbox.push ({ { 0xb0, 1, (std::uint8_t) (i % 128) }, (double) i }));

    EXPECT_FALSE (inbox.push ({ { 0x80, 60, 0 }, 1.0e9 }));
    EXPECT_FALSE (inbox.push ({ { 0x80, 61, 0 }, 1.0e9 }));
    EXPECT_EQ (inbox.dropped(), 2u);

    for (int i = 0; i < MidiInbox::capacity; ++i)
    {
        const auto* note = inbox.peek();
        ASSERT_NE (note, nullptr);
        ASSERT_EQ (note->arrival, (double) i);
        inbox.pop();
    }

    EXPECT_EQ (inbox.peek(), nullptr);
    EXPECT_TRUE (inbox.push ({ { 0x80, 60, 0 }, 1.0 })) << "room again once the audio thread took notes";
}

TEST (MidiInbox, NotesCrossBetweenThreadsInOrderAndWhole)
{
    MidiInbox inbox;
    constexpr int total = 200000;
    std::atomic<bool> inOrder { true };

    std::thread audio ([&]
    {
        for (int expected = 0; expected < total;)
        {
            if (const auto* note = inbox.peek())
            {
                const auto whole = note->arrival == (double) expected && note->bytes[1] == (std::uint8_t) (expected % 128)
                                && note->bytes[2] == (std::uint8_t) ((expected / 128) % 128);
                inOrder = inOrder && whole;
                inbox.pop();
                ++expected;
            }
        }
    });

    for (int i = 0; i < total;)
        if (inbox.push ({ { 0x90, (std::uint8_t) (i % 128), (std::uint8_t) ((i / 128) % 128) }, (double) i }))
            ++i;

    audio.join();
    EXPECT_TRUE (inOrder);
}
