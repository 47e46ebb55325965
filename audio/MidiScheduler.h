#pragma once

#include "audio/DeviceClock.h"
#include "audio/MidiInbox.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <limits>

/** The "mix" settings one block takes on, each from a sample position on, in order. */
struct MixChanges
{
    /** Changes one block holds at most; a later "mix" waits for the next block. */
    static constexpr int capacity = 64;

    struct Change
    {
        int position = 0;
        MixSettings settings;
    };

    std::array<Change, capacity> changes;
    int count = 0;

    void clear() noexcept                       { count = 0; }
    bool isFull() const noexcept                { return count == capacity; }

    /** A change at `position`; one at the same position as the last replaces it. */
    void add (int position, const MixSettings& settings) noexcept;
};

/**
    Places the notes and "mix" settings waiting in the inbox in the audio
    device's blocks, each a fixed latency after its arrival on the device's
    clock (DeviceClock): the time between a "midi" line and its sound is the
    same for every note, whenever in a block it came and however the device's
    callbacks are spaced.

    Events go in the order they arrived, which is also the order of their
    places. One whose place has gone by (held up by a "load" before it, or a
    device that was away) goes at the block's first sample; the first event
    whose place lies beyond the block stays in the inbox, and every later one
    with it. So does the first that came after a "load" line that is not done
    yet.

    Audio thread only, except `reset`, which runs while no block can run.
    Allocates nothing and takes no lock, as long as the buffer it fills has
    room for `maxNotesPerBlock` notes (reserveFor).
*/
class MidiScheduler
{
public:
    /** Notes handed to the plugin in one block at most; more wait for the next. */
    static constexpr int maxNotesPerBlock = 2048;

    /** Message thread: gives a buffer room for one block's notes. */
    static void reserveFor (juce::MidiBuffer& buffer);

    /** Starts the device's clock afresh for a device (re)start. */
    void reset (double sampleRate, int nominalBlockSize) noexcept;

    /** For the block whose callback began at callbackTime: moves the events
        due in it from the inbox, the notes into `midi` at their sample
        positions and the "mix" settings into `mix` (dropped without one), in
        order. An event that came after more "load" lines than `loadsDone`
        waits, and every later one with it. */
    void placeDue (double callbackTime, int numSamples, MidiInbox& inbox, juce::MidiBuffer& midi,
                   MixChanges* mix = nullptr,
                   std::uint64_t loadsDone = std::numeric_limits<std::uint64_t>::max()) noexcept;

    const DeviceClock& deviceClock() const noexcept     { return clock; }

private:
    DeviceClock clock;
};
