#include "audio/MidiPath.h"

#include <iostream>
#include <utility>

MidiPath::MidiPath()
{
    // Ready for notes before the first device start.
    prepare (48000.0, 512);
}

// No block running.
void MidiPath::prepare (double sampleRate, int nominalBlockSize)
{
    MidiScheduler::reserveFor (placed);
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
    scheduler.placeDue (blockStart, numSamples, inbox, placed);
}

// Audio thread.
juce::MidiBuffer& MidiPath::notesForPlugin() noexcept
{
    forPlugin.clear();
    forPlugin.addEvents (placed, 0, -1, 0);
    return forPlugin;
}
