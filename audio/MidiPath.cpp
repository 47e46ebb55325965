#include "audio/MidiPath.h"

#include <cstdio>
#include <utility>

namespace
{
    /** The messages endHeldNotes places: a sustain release and an all-notes-off per channel. */
    constexpr int notesEndingHeld = 2 * 16;

    /** A three-byte message's room in a MidiBuffer: its position, size and bytes. */
    constexpr size_t bytesPerMessage = sizeof (juce::int32) + sizeof (juce::uint16) + 3;
}

MidiPath::MidiPath()
{
    // Ready for notes before the first device start.
    prepare (48000.0, 512);
}

// No block running.
void MidiPath::prepare (double sampleRate, int nominalBlockSize)
{
    MidiScheduler::reserveFor (placed);
    placed.ensureSize ((size_t) (MidiScheduler::maxNotesPerBlock + notesEndingHeld) * bytesPerMessage);
    MidiScheduler::reserveFor (forPlugin);
    scheduler.reset (sampleRate, nominalBlockSize);
}

// The producer thread.
MidiPath::Queueing MidiPath::queue (const std::array<juce::uint8, 3>& bytes, double arrivalTime, std::uint64_t afterLoads) noexcept
{
    const auto status = bytes[0];

    if (status < 0x80 || status == 0xf0 || status == 0xf7)
        return Queueing::notAMessage;

    TimedEvent event;
    event.bytes = bytes;
    event.arrival = arrivalTime;
    event.afterLoads = afterLoads;
    return push (event);
}

// The producer thread.
MidiPath::Queueing MidiPath::queueMix (const MixSettings& settings, double arrivalTime, std::uint64_t afterLoads) noexcept
{
    TimedEvent event;
    event.arrival = arrivalTime;
    event.afterLoads = afterLoads;
    event.isMix = true;
    event.mix = settings;
    return push (event);
}

// The producer thread.
MidiPath::Queueing MidiPath::push (const TimedEvent& event) noexcept
{
    if (inbox.push (event))
    {
        reportedFullInbox = false;
        return Queueing::queued;
    }

    // The audio thread has not taken events for a while (no device, or a flood).
    // Unbuffered stdio: nothing here allocates.
    if (! std::exchange (reportedFullInbox, true))
        std::fprintf (stderr, "MIDI inbox full (%d events waiting): newer notes and mixes are dropped\n", MidiInbox::capacity);

    return Queueing::inboxFull;
}

// Audio thread.
void MidiPath::placeBlock (double blockStart, int numSamples) noexcept
{
    placed.clear();
    placedMix.clear();

    if (std::exchange (notesToEnd, false))
    {
        for (int channel = 0; channel < 16; ++channel)
        {
            if ((channelsPlayed & (1u << channel)) != 0)
            {
                placed.addEvent (juce::MidiMessage::controllerEvent (channel + 1, 64, 0), 0);
                placed.addEvent (juce::MidiMessage::allNotesOff (channel + 1), 0);
            }
        }

        channelsPlayed = 0;
    }

    scheduler.placeDue (blockStart, numSamples, inbox, placed, &placedMix, loadsDone.load (std::memory_order_acquire));

    for (const auto event : placed)
        if (event.numBytes == 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] > 0)
            channelsPlayed = (std::uint16_t) (channelsPlayed | (1u << (event.data[0] & 0x0f)));
}

// Audio thread.
juce::MidiBuffer& MidiPath::notesForPlugin() noexcept
{
    forPlugin.clear();
    forPlugin.addEvents (placed, 0, -1, 0);
    return forPlugin;
}
