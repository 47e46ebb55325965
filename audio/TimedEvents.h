#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/**
    What an offline render plays: MIDI messages at times in seconds, read from
    a Standard MIDI File or from lines of JSON. Pure logic, any thread.
*/
namespace TimedEvents
{
    struct Event
    {
        double seconds = 0.0;
        juce::MidiMessage message;
    };

    /** The messages in the order they are played, and where the music ends:
        the last message's time, or a MIDI file's last end-of-track if later. */
    struct List
    {
        std::vector<Event> events;
        double endSeconds = 0.0;
    };

    /** A list, or why the input is not one (`line`: the line of an event
        file at fault, from 1; 0 for a MIDI file). */
    struct Reading
    {
        std::optional<List> list;
        juce::String why;
        int line = 0;
    };

    /** A Standard MIDI File of format 0 or 1 (JUCE's MidiFile reads it; a
        file cut short is refused): every channel message and system-exclusive
        message of every track, at its time in seconds through the file's
        tempo map (or its SMPTE time). Messages at the same time keep the
        order of their tracks, and within a track JUCE's (note-offs first). */
    Reading fromMidiFile (const juce::MemoryBlock& file);

    /** Lines of JSON `[seconds, status, data1, data2]`, in time order (a line
        out of order is put in its place; lines at the same time keep theirs).
        Blank lines are skipped, and a byte-order mark before the first. A
        line is refused unless its seconds are a finite number from 0 on, its
        status a short message's (128 to 255, not 240 or 247: no system
        exclusive, as "midi" takes none) and its data whole numbers from 0 to 127. */
    Reading fromEventLines (const juce::MemoryBlock& file);

    /** The sample a time lands on at `rate`: the nearest one. */
    juce::int64 sampleAt (double seconds, double rate) noexcept;
}
