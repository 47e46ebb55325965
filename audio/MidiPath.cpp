#include "audio/MidiPath.h"

#include <cstdio>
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
    scheduler.placeDue (blockStart, numSamples, inbox, placed, &placedMix, loadsDone.load (std::memory_order_acquire));
}

// Audio thread.
juce::MidiBuffer& MidiPath::notesForPlugin() noexcept
{
    forPlugin.clear();
    forPlugin.addEvents (placed, 0, -1, 0);
    return forPlugin;
}
