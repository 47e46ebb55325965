#include "audio/MidiPath.h"

#include <iostream>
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
void MidiPath::queue (const std::array<juce::uint8, 3>& bytes, double arrivalTime)
{
    const auto status = bytes[0];

    if (status < 0x80 || status == 0xf0 || status == 0xf7)
        return;

    if (inbox.push ({ bytes, arrivalTime }))
    {
        reportedFullInbox = false;
        return;
    }

    // The audio thread has not taken notes for a while (no device, or a flood).
    if (! std::exchange (reportedFullInbox, true))
        std::cerr << "MIDI inbox full (" << MidiInbox::capacity << " notes waiting): newer notes are dropped" << std::endl;
}

// Audio thread.
void MidiPath::placeBlock (double blockStart, int numSamples) noexcept
{
    placed.clear();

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

    scheduler.placeDue (blockStart, numSamples, inbox, placed);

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
