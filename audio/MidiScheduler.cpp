#include "audio/MidiScheduler.h"

#include <cmath>

namespace
{
    // A short message in a MidiBuffer: its sample position, its size and three bytes.
    constexpr size_t bytesPerNote = sizeof (juce::int32) + sizeof (juce::uint16) + 3;
}

void MidiScheduler::reserveFor (juce::MidiBuffer& buffer)
{
    buffer.ensureSize ((size_t) maxNotesPerBlock * bytesPerNote);
}

void MidiScheduler::reset (double sampleRate, int nominalBlockSize) noexcept
{
    clock.reset (sampleRate, nominalBlockSize);
}

void MidiScheduler::placeDue (double callbackTime, int numSamples, MidiInbox& inbox, juce::MidiBuffer& midi) noexcept
{
    clock.startBlock (callbackTime, numSamples);

    for (int placed = 0; placed < maxNotesPerBlock; ++placed)
    {
        const auto* note = inbox.peek();

        if (note == nullptr)
            return;

        const auto position = std::floor (clock.sampleFor (note->arrival) - (double) clock.blockStart());

        if (position >= numSamples)
            return;

        midi.addEvent (note->bytes.data(), juce::MidiMessage::getMessageLengthFromFirstByte (note->bytes[0]),
                       position < 0 ? 0 : (int) position);
        inbox.pop();
    }
}
