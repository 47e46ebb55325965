#pragma once

#include "audio/DeviceClockFilter.h"

#include <array>
#include <cstdint>
#include <optional>

/** Three MIDI bytes and the time, on the host clock, at which their line arrived. */
struct TimedNote
{
    std::array<std::uint8_t, 3> bytes {};
    double arrival = 0.0;

    /** The note as a system-exclusive message (F0 7D, the payload in 7-bit
        groups, F7), the form in which it crosses from the message thread to
        the audio thread: a MIDI collector keeps only bytes and order, not times.
    */
    static constexpr int carrierSize = 2 + 2 * (3 + 8) + 1;
    std::array<std::uint8_t, carrierSize> toCarrier() const noexcept;

    /** Reads a carrier back; nothing for bytes that are not one. */
    static std::optional<TimedNote> fromCarrier (const std::uint8_t* data, int size) noexcept;
};

/**
    Places timed notes in the blocks of the audio device.

    Each block is mapped to time by the filtered device clock (DeviceClockFilter),
    not by the raw time of its callback. A note goes where its arrival falls one
    block later: at sample numSamples + (arrival - block start) × rate. That is
    the fixed latency of one block that JUCE's own collector gives, without the
    callback's wake-up jitter. A note whose place has already gone by goes at
    the block's first sample; a note whose place lies beyond the block (the
    callback woke up late) waits for a later block.

    Audio thread only, except `reset`, which runs while no block can run.
    Allocates nothing and takes no lock.
*/
class MidiScheduler
{
public:
    /** Notes that can wait for a later block. */
    static constexpr int capacity = 1024;

    /** Forgets the clock and every waiting note. */
    void reset (double sampleRate) noexcept;

    /** Starts a block whose callback began at callbackTime (host clock). */
    void startBlock (double callbackTime, int numSamples) noexcept;

    /** The filtered time of the current block's start. */
    double blockStart() const noexcept          { return start; }

    /** Queues a note, to be handed out by `takeDue` in this or a later block.
        Returns false, and queues nothing, when `capacity` notes are waiting.
    */
    bool add (const TimedNote& note) noexcept;

    /** Where a note that arrived at this time goes in the current block, in
        samples from its start, clamped to the block.
    */
    int clampedPosition (double arrival) const noexcept;

    /** Hands out every note due in the current block, in the order they were
        added, as handOut (bytes, position); the rest keep waiting.
    */
    template <typename HandOut>
    void takeDue (HandOut&& handOut) noexcept
    {
        int kept = 0;

        for (int i = 0; i < numWaiting; ++i)
        {
            const auto& note = waiting[(size_t) i];
            const auto position = positionOf (note.arrival);

            if (position < blockLength)
                handOut (note.bytes, position < 0 ? 0 : (int) position);
            else
                waiting[(size_t) kept++] = note;
        }

        numWaiting = kept;
    }

    int numberWaiting() const noexcept          { return numWaiting; }

private:
    double positionOf (double arrival) const noexcept;

    DeviceClockFilter clock;
    double rate = 48000.0;
    double start = 0.0;
    int blockLength = 0;

    std::array<TimedNote, capacity> waiting;
    int numWaiting = 0;
};
