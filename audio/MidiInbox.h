#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/** Three MIDI bytes and the time, on the host clock, at which their line arrived. */
struct TimedNote
{
    std::array<std::uint8_t, 3> bytes {};
    double arrival = 0.0;
};

/**
    The "midi" notes on their way from the message thread to the audio thread:
    a bounded single-producer, single-consumer queue over a fixed array. Neither
    side ever waits on the other, and nothing is allocated after construction.

    Notes leave in the order they came. When the inbox is full the newest note
    is dropped and counted; nothing is ever reordered. A device restart leaves
    it alone, so the notes in flight then (note-offs above all) are placed in
    the first blocks after it.
*/
class MidiInbox
{
public:
    /** Notes that can wait: a few seconds of the densest controller stream a
        parent sends, more than the message thread holds back during a "load". */
    static constexpr int capacity = 8192;

    /** Message thread only: queues a note. Returns false, and counts the note
        as dropped, when the inbox is full. */
    bool push (const TimedNote& note) noexcept;

    /** Audio thread only: the oldest note, without taking it; null when empty. */
    const TimedNote* peek() const noexcept;

    /** Audio thread only: takes the oldest note, which peek has just shown. */
    void pop() noexcept;

    /** Any thread: how many notes were dropped because the inbox was full. */
    std::uint64_t dropped() const noexcept      { return droppedNotes.load (std::memory_order_relaxed); }

private:
    juce::AbstractFifo fifo { capacity + 1 };   // an AbstractFifo holds one item less than its size
    std::array<TimedNote, capacity + 1> notes;
    std::atomic<std::uint64_t> droppedNotes { 0 };
};
