#pragma once

#include "audio/DeviceClock.h"
#include "audio/MidiInbox.h"

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Places the notes waiting in the inbox in the audio device's blocks, each a
    fixed latency after its arrival on the device's clock (DeviceClock): the
    time between a "midi" line and its sound is the same for every note,
    whenever in a block it came and however the device's callbacks are spaced.

    Notes go in the order they arrived, which is also the order of their
    places. A note whose place has gone by (the message thread held it up)
    goes at the block's first sample; the first note whose place lies beyond
    the block stays in the inbox, and every later one with it.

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

    /** For the block whose callback began at callbackTime: moves the notes due
        in it from the inbox into `midi`, at their sample positions, in order. */
    void placeDue (double callbackTime, int numSamples, MidiInbox& inbox, juce::MidiBuffer& midi) noexcept;

    const DeviceClock& deviceClock() const noexcept     { return clock; }

private:
    DeviceClock clock;
};
