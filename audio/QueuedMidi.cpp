#include "app/Host.h"

namespace
{
    /** Samples per second at which the base's collector runs. JUCE's collector
        places a message by the wall-clock time since its previous block, which
        is what the device clock replaces. At this rate a collector sample lasts
        a million seconds: every block then looks to it one sample long, and a
        message lands exactly at the sample its timestamp names, counted back
        from the block's end in whole collector samples (see handOff).
    */
    constexpr double handOffRate = 1.0e-6;

    /** Samples over which `midiQueue` is drained: far more than one block, so
        that its own placement, which is of no use here, never squeezes or drops
        a message. Small enough for JUCE's arithmetic on it to stay in range.
    */
    constexpr int queueDrainSpan = 1 << 20;

    /** Room kept in the buffers of the MIDI path, so a block allocates nothing. */
    constexpr size_t eventsToHold = (size_t) MidiScheduler::capacity;
}

// Message thread, while no block can run (see audioDeviceAboutToStart).
void Host::LayerPlayer::prepareMidiPath (double rate)
{
    getMidiMessageCollector().reset (handOffRate);
    getMidiMessageCollector().ensureStorageAllocated (eventsToHold * 16);
    blockMidi.ensureSize (eventsToHold * 16);

    midiQueue.reset (rate);
    midiQueue.ensureStorageAllocated (eventsToHold * (TimedNote::carrierSize + 8));
    midiTaken.ensureSize (eventsToHold * (TimedNote::carrierSize + 8));

    midiScheduler.reset (rate);
}

// Audio thread.
void Host::LayerPlayer::placeQueuedMidi (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    midiScheduler.startBlock (clock(), numSamples);

    midiTaken.clear();
    midiQueue.removeNextBlockOfMessages (midiTaken, queueDrainSpan);

    auto& handOff = getMidiMessageCollector();
    const auto collectorNow = juce::Time::getMillisecondCounterHiRes() * 0.001;

    // The base's collector puts a message at (its timestamp - the previous
    // block's time) × rate, truncated, counted from the block's last sample.
    // The previous block lies less than half a collector sample back, so a
    // timestamp half a collector sample before the wanted one truncates to it.
    const auto give = [&] (const std::array<std::uint8_t, 3>& bytes, int position)
    {
        const auto fromLastSample = position - (numSamples - 1);
        const auto timestamp = collectorNow + (fromLastSample - 0.5) / handOffRate;
        handOff.addMessageToQueue (juce::MidiMessage (bytes.data(), juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]), timestamp));
    };

    for (const auto metadata : midiTaken)
        if (const auto note = TimedNote::fromCarrier (metadata.data, metadata.numBytes))
            if (! midiScheduler.add (*note))
                give (note->bytes, midiScheduler.clampedPosition (note->arrival));

    midiScheduler.takeDue (give);
}
