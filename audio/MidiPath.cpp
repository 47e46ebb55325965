#include "audio/MidiPath.h"

#include <iostream>
#include <utility>

MidiPath::MidiPath()
{
    // Ready for notes before the first device start.
    prepare();
}

// No block running.
void MidiPath::prepare()
{
    MidiScheduler::reserveFor (placed);
    MidiScheduler::reserveFor (forPlugin);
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
void MidiPath::placeBlock (const DeviceClock& clock, int numSamples) noexcept
{
    placed.clear();
    MidiScheduler::placeDue (clock, numSamples, inbox, placed);
}

// Audio thread.
juce::MidiBuffer& MidiPath::notesForPlugin() noexcept
{
    forPlugin.clear();
    forPlugin.addEvents (placed, 0, -1, 0);
    return forPlugin;
}
