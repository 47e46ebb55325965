#pragma once

#include "audio/MidiInbox.h"
#include "audio/MidiScheduler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

/**
    The road of a note (and of a "mix", which keeps its place among the notes)
    from the command channel to the plugin: the inbox it waits in, the
    scheduler that places it in a block at a fixed latency after its arrival
    on the device's clock, and the buffers it is placed in.

    One thread queues (the producer of the inbox: the command reader), the
    audio thread places; `prepare` runs while no block can. Placing allocates
    nothing and takes no lock.

    An event queued after a "load" line waits until that load is done
    (`loadDone`), so that a note sent after a "load" plays on what the load
    leaves playing.
*/
class MidiPath
{
public:
    MidiPath();

    /** While no block runs (a device start): restarts the device clock for
        the new rate and block size. Events waiting in the inbox stay there:
        they are placed in the first blocks after the start. */
    void prepare (double sampleRate, int nominalBlockSize);

    /** What became of an event handed to `queue` or `queueMix`. */
    enum class Queueing
    {
        queued,
        notAMessage,    ///< bytes that cannot start a short message: nothing to play
        inboxFull       ///< dropped: the inbox is full
    };

    /** The producer thread: queues three bytes that arrived at `arrivalTime`
        on the host clock, after `afterLoads` "load" lines. Only a short
        message, of the length its status byte gives (a program change has two
        bytes, a clock one), is queued: data bytes and system-exclusive bytes
        cannot start one. When the inbox is full the newest events go, the
        older keep their order, and stderr says so once for each run of drops. */
    Queueing queue (const std::array<juce::uint8, 3>& bytes, double arrivalTime, std::uint64_t afterLoads = 0) noexcept;

    /** The producer thread: queues the tone stage's settings, to be taken on
        at the same latency as a note that arrived with them. */
    Queueing queueMix (const MixSettings& settings, double arrivalTime, std::uint64_t afterLoads = 0) noexcept;

    /** Message thread: one more "load" is done (its plugin swapped in, or
        the load failed): the events queued after it may play. */
    void loadDone() noexcept                    { loadsDone.fetch_add (1, std::memory_order_release); }

    /** Any thread: how many loads are done. */
    std::uint64_t loadsDoneSoFar() const noexcept { return loadsDone.load (std::memory_order_acquire); }

    /** While no block runs (a device start): the first block placed after
        it begins by releasing the sustain pedal and ending every note on each
        channel that has played a note, so that no note a plugin kept across
        the restart sounds on. */
    void endHeldNotes() noexcept                { notesToEnd = channelsPlayed != 0; }

    /** Audio thread, before the plugin renders a block that began at
        `blockStart` on the host clock: places the events due in it.
        Allocates nothing and takes no lock. */
    void placeBlock (double blockStart, int numSamples) noexcept;

    /** Audio thread, after placeBlock: a copy of the block's notes for the
        plugin, in a buffer its format may keep or swap (JUCE's VST2 host swaps
        it with its own for the plugin's MIDI output, so the copy's room is the
        format's to keep or lose; the path's own stays with it). */
    juce::MidiBuffer& notesForPlugin() noexcept;

    /** Audio thread, after placeBlock: the "mix" settings the block takes on, in order. */
    const MixChanges& mixChanges() const noexcept { return placedMix; }

    /** Any thread: events dropped because the inbox was full. */
    std::uint64_t dropped() const noexcept      { return inbox.dropped(); }

private:
    Queueing push (const TimedEvent& event) noexcept;

    MidiInbox inbox;
    MidiScheduler scheduler;           ///< audio thread; reset at every device start
    juce::MidiBuffer placed;           ///< audio thread: one block's notes; its room reserved, never lent out
    juce::MidiBuffer forPlugin;        ///< audio thread: a copy of `placed` for the plugin
    MixChanges placedMix;              ///< audio thread: one block's "mix" settings
    std::atomic<std::uint64_t> loadsDone { 0 };
    bool notesToEnd = false;           ///< set while no block runs, taken by the next block
    std::uint16_t channelsPlayed = 0;  ///< audio thread: channels with a note-on since their notes were last ended
    bool reportedFullInbox = false;    ///< producer thread: events are being dropped and stderr has said so

    JUCE_DECLARE_NON_COPYABLE (MidiPath)
};
