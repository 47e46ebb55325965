#include "app/Host.h"
#include "audio/MixCommands.h"

#include <iostream>

// Message thread, while no block can run (see audioDeviceAboutToStart).
void Host::LayerPlayer::prepareMidiPath (double rate, int nominalBlockSize)
{
    MidiScheduler::reserveFor (placedMidi);
    MidiScheduler::reserveFor (pluginMidi);
    midiScheduler.reset (rate, nominalBlockSize);
}

// Message thread.
void Host::LayerPlayer::queueMidiCommand (const juce::var& command, double arrivalTime)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto bytes = midiBytesFromCommand (command);

    // A short message only, of the length its status byte gives (a program
    // change has two bytes, a clock one): data bytes and the system-exclusive
    // bytes cannot start one.
    const auto status = bytes ? (*bytes)[0] : 0;

    if (status < 0x80 || status == 0xf0 || status == 0xf7)
        return;

    if (midiInbox.push ({ *bytes, arrivalTime }))
    {
        reportedFullInbox = false;
        return;
    }

    // The audio thread has not taken notes for a while (no device, or a
    // flood): the newest go, the older keep their order.
    if (! std::exchange (reportedFullInbox, true))
        std::cerr << "MIDI inbox full (" << MidiInbox::capacity << " notes waiting): newer notes are dropped" << std::endl;
}

// Audio thread.
void Host::LayerPlayer::placeQueuedMidi (double blockStart, int numSamples) noexcept
{
    placedMidi.clear();
    midiScheduler.placeDue (blockStart, numSamples, midiInbox, placedMidi);
}
