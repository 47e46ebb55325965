#include "audio/MidiScheduler.h"

#include <cmath>

namespace
{
    // A short message in a MidiBuffer: its sample position, its size and three bytes.
    constexpr size_t bytesPerNote = sizeof (juce::int32) + sizeof (juce::uint16) + 3;
}

void MixChanges::add (int position, const MixSettings& settings) noexcept
{
    if (count > 0 && changes[(size_t) count - 1].position == position)
    {
        changes[(size_t) count - 1].settings = settings;
        return;
    }

    if (count < capacity)
        changes[(size_t) count++] = { position, settings };
}

void MidiScheduler::reserveFor (juce::MidiBuffer& buffer)
{
    buffer.ensureSize ((size_t) maxNotesPerBlock * bytesPerNote);
}

void MidiScheduler::reset (double sampleRate, int nominalBlockSize) noexcept
{
    clock.reset (sampleRate, nominalBlockSize);
}

void MidiScheduler::placeDue (double callbackTime, int numSamples, MidiInbox& inbox, juce::MidiBuffer& midi,
                              MixChanges* mix, std::uint64_t loadsDone) noexcept
{
    clock.startBlock (callbackTime, numSamples);

    for (int placed = 0; placed < maxNotesPerBlock; ++placed)
    {
        const auto* event = inbox.peek();

        if (event == nullptr || event->afterLoads > loadsDone)
            return;

        const auto exact = std::floor (clock.sampleFor (event->arrival) - (double) clock.blockStart());

        if (exact >= numSamples)
            return;

        const auto position = exact < 0 ? 0 : (int) exact;

        if (event->isMix)
        {
            if (mix != nullptr)
            {
                // A change at another position than the last needs room of its own.
                if (mix->isFull() && mix->changes[(size_t) mix->count - 1].position != position)
                    return;

                mix->add (position, event->mix);
            }
        }
        else
        {
            midi.addEvent (event->bytes.data(), juce::MidiMessage::getMessageLengthFromFirstByte (event->bytes[0]),
                           position);
        }

        inbox.pop();
    }
}
