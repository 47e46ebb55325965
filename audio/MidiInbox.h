#pragma once

#include "audio/ToneStage.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/**
    A "midi" note or a "mix" on its way to the audio thread: three MIDI bytes
    or the tone stage's settings, the time, on the host clock, at which its
    line arrived, and how many "load" lines came before it (it is played only
    once they are all done: MidiScheduler).
*/
struct TimedEvent
{
    std::array<std::uint8_t, 3> bytes {};
    double arrival = 0.0;
    std::uint64_t afterLoads = 0;
    bool isMix = false;          ///< a "mix": `mix` holds it, `bytes` nothing
    MixSettings mix {};
};

/**
    The "midi" notes and "mix" settings on their way from the command reader
    to the audio thread: a bounded single-producer, single-consumer queue over
    a fixed array. Neither side ever waits on the other, and nothing is
    allocated after construction.

    Events leave in the order they came. When the inbox is full the newest is
    dropped and counted; nothing is ever reordered. A device restart leaves it
    alone, so the notes in flight then (note-offs above all) are placed in the
    first blocks after it.
*/
class MidiInbox
{
public:
    /** Events that can wait: a few seconds of the densest controller stream
        a parent sends, more than a "load" holds back. */
    static constexpr int capacity = 8192;

    /** The one producer thread: queues an event. Returns false, and counts
        it as dropped, when the inbox is full. */
    bool push (const TimedEvent& event) noexcept;

    /** Audio thread only: the oldest event, without taking it; null when empty. */
    const TimedEvent* peek() const noexcept;

    /** Audio thread only: takes the oldest event, which peek has just shown. */
    void pop() noexcept;

    /** Any thread: how many events were dropped because the inbox was full. */
    std::uint64_t dropped() const noexcept      { return droppedEvents.load (std::memory_order_relaxed); }

private:
    juce::AbstractFifo fifo { capacity + 1 };   // an AbstractFifo holds one item less than its size
    std::array<TimedEvent, capacity + 1> events;
    std::atomic<std::uint64_t> droppedEvents { 0 };
};
