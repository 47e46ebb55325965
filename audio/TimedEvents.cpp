#include "audio/TimedEvents.h"

#include "support/GuardedJson.h"

#include <algorithm>
#include <cmath>

namespace
{
    TimedEvents::Reading refused (const juce::String& why, int line = 0)
    {
        return { std::nullopt, why, line };
    }

    /** A whole number from 0 to `most` in a JSON value, or -1. */
    int wholeNumberUpTo (const juce::var& value, int most)
    {
        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            return -1;

        const auto number = (double) value;
        return number >= 0.0 && number <= most && std::floor (number) == number ? (int) number : -1;
    }
}

namespace TimedEvents
{
juce::int64 sampleAt (double seconds, double rate) noexcept
{
    return (juce::int64) std::llround (seconds * rate);
}

Reading fromMidiFile (const juce::MemoryBlock& file)
{
    juce::MemoryInputStream stream (file, false);
    juce::MidiFile midi;
    int format = -1;

    if (! midi.readFrom (stream, false, &format))
        return refused ("not a Standard MIDI File, or one cut short");

    if (format != 0 && format != 1)
        return refused ("a MIDI file of format " + juce::String (format) + " (only 0 and 1 are played)");

    midi.convertTimestampTicksToSeconds();

    List list;

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto& track = *midi.getTrack (t);

        for (int e = 0; e < track.getNumEvents(); ++e)
        {
            const auto& message = track.getEventPointer (e)->message;
            const auto seconds = std::max (0.0, message.getTimeStamp());
            list.endSeconds = std::max (list.endSeconds, seconds);

            if (! message.isMetaEvent())
                list.events.push_back ({ seconds, message });
        }
    }

    // Tracks one after the other, each in its order: a stable sort by time
    // merges them, ties in the order of the tracks.
    std::stable_sort (list.events.begin(), list.events.end(),
                      [] (const Event& a, const Event& b) { return a.seconds < b.seconds; });
    return { std::move (list), {}, 0 };
}

Reading fromEventLines (const juce::MemoryBlock& file)
{
    // Split as bytes: the text is judged (UTF-8 above all) line by line by
    // GuardedJson before JUCE's String sees any of it.
    const std::string text (static_cast<const char*> (file.getData()), file.getSize());
    List list;
    int number = 0;

    for (size_t start = 0; start < text.size();)
    {
        const auto end = std::min (text.find ('\n', start), text.size());
        auto line = text.substr (start, end - start);
        start = end + 1;
        const auto i = number++;

        if (i == 0)
            GuardedJson::skipByteOrderMark (line);

        if (line.find_first_not_of (" \t\r") == std::string::npos)
            continue;

        const auto value = GuardedJson::parseLine (line);
        const auto* fields = value.getArray();

        if (fields == nullptr || fields->size() != 4)
            return refused ("not a JSON list of four values [seconds, status, data1, data2]", i + 1);

        const auto& time = fields->getReference (0);
        const auto seconds = (time.isInt() || time.isInt64() || time.isDouble()) ? (double) time : -1.0;
        const auto status = wholeNumberUpTo (fields->getReference (1), 255);
        const auto data1 = wholeNumberUpTo (fields->getReference (2), 127);
        const auto data2 = wholeNumberUpTo (fields->getReference (3), 127);

        if (! (std::isfinite (seconds) && seconds >= 0.0))
            return refused ("the time is not a number of seconds from 0 on", i + 1);

        if (status < 0x80 || status == 0xf0 || status == 0xf7 || data1 < 0 || data2 < 0)
            return refused ("not a short MIDI message (status 128 to 255 but 240 and 247, data 0 to 127)", i + 1);

        const juce::uint8 bytes[] = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
        const auto length = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);
        list.events.push_back ({ seconds, juce::MidiMessage (bytes, length, seconds) });
        list.endSeconds = std::max (list.endSeconds, seconds);
    }

    std::stable_sort (list.events.begin(), list.events.end(),
                      [] (const Event& a, const Event& b) { return a.seconds < b.seconds; });
    return { std::move (list), {}, 0 };
}
}
