#pragma once

#include "audio/MidiInbox.h"
#include "audio/MidiScheduler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/**
    The road of a note from the command channel to the plugin: the inbox it
    waits in, the scheduler that places it in a block at a fixed latency after
    its arrival on the device's clock, and the buffers it is placed in.

    One thread queues (the producer of the inbox), the audio thread places;
    `prepare` runs while no block can. Placing allocates nothing and takes no
    lock.
*/
class MidiPath
{
public:
    MidiPath();

    /** While no block runs (a device start): restarts the device clock for
        the new rate and block size. Notes waiting in the inbox stay there:
        they are placed in the first blocks after the start. */
    void prepare (double sampleRate, int nominalBlockSize);

    /** While no block runs (a device start): the first block placed after
        it begins by releasing the sustain pedal and ending every note on each
        channel that has played a note, so that no note a plugin kept across
        the restart sounds on. */
    void endHeldNotes() noexcept                { notesToEnd = channelsPlayed != 0; }

    /** The one producer thread: queues three bytes that arrived at
        `arrivalTime` on the host clock. Only a short message, of the length
        its status byte gives (a program change has two bytes, a clock one),
        is queued: data bytes and system-exclusive bytes cannot start one.
        When the inbox is full the newest notes go, the older keep their order,
        and stderr says so once for each run of drops. */
    void queue (const std::array<juce::uint8, 3>& bytes, double arrivalTime);

    /** Audio thread, before the plugin renders a block that began at
        `blockStart` on the host clock: places the notes due in it.
        Allocates nothing and takes no lock. */
    void placeBlock (double blockStart, int numSamples) noexcept;

    /** Audio thread, after placeBlock: a copy of the block's notes for the
        plugin, in a buffer its format may keep or swap (JUCE's VST2 host swaps
        it with its own for the plugin's MIDI output, so the copy's room is the
        format's to keep or lose; the path's own stays with it). */
    juce::MidiBuffer& notesForPlugin() noexcept;

    /** Any thread: notes dropped because the inbox was full. */
    std::uint64_t dropped() const noexcept      { return inbox.dropped(); }

private:
    MidiInbox inbox;
    MidiScheduler scheduler;           ///< audio thread; reset at every device start
    juce::MidiBuffer placed;           ///< audio thread: one block's notes; its room reserved, never lent out
    juce::MidiBuffer forPlugin;        ///< audio thread: a copy of `placed` for the plugin
    bool notesToEnd = false;           ///< set while no block runs, taken by the next block
    std::uint16_t channelsPlayed = 0;  ///< audio thread: channels with a note-on since their notes were last ended
    bool reportedFullInbox = false;    ///< producer thread: notes are being dropped and stderr has said so

    JUCE_DECLARE_NON_COPYABLE (MidiPath)
};
