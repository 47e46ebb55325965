// "midi" notes through the player's real callbacks, on a rig clock: where in
// which block each note reaches the instrument.

#include "PlayerRig.h"

#include <gtest/gtest.h>

#include <map>

using namespace playerrig;

namespace
{
    constexpr double samplePeriod = 1.0 / testRate;

    /** A note-on whose key tells the notes apart. */
    void queueNote (Rig& rig, int key, double arrival)
    {
        queueMidi (rig.player, "{\"type\":\"midi\",\"data\":[144," + juce::String (key) + ",100]}",
                                     arrival);
    }

    /** Sample position at which the instrument got each key in the last block, -1 if not. */
    std::map<int, int> positionsByKey (const Rig& rig, size_t from)
    {
        std::map<int, int> positions;

        for (auto i = from; i < rig.source.received.size(); ++i)
            positions[rig.source.received[i].getNoteNumber()] = (int) rig.source.received[i].getTimeStamp();

        return positions;
    }

    void runSteadyBlocks (Rig& rig, int count)
    {
        for (int i = 0; i < count; ++i)
            rig.runBlock();
    }
}

TEST (MidiTiming, EachNoteGoesOneBlockAfterItArrived)
{
    struct Case { int key; double arrivalInSamples; int expected; };

    // Arrival counted from the start of the block before the one that plays it.
    const Case cases[] = {
        { 60, 0.5,       0 },
        { 61, 1.5,       1 },
        { 62, 300.5,   300 },
        { 63, 511.5,   511 },
        { 64, -0.5,      0 },   // its place went by: the block's first sample
        { 65, -48000.0,  0 },   // waited a second for the message thread
    };

    Rig rig;
    runSteadyBlocks (rig, 4);
    const auto blockBefore = rig.lastCallbackTime;

    for (const auto& c : cases)
        queueNote (rig, c.key, blockBefore + c.arrivalInSamples * samplePeriod);

    const auto before = rig.source.received.size();
    rig.runBlock();
    const auto positions = positionsByKey (rig, before);

    for (const auto& c : cases)
    {
        ASSERT_TRUE (positions.count (c.key)) << c.key;
        EXPECT_EQ (positions.at (c.key), c.expected) << c.key;
    }
}

TEST (MidiTiming, ALateWakeUpMovesNoNote)
{
    Rig rig;
    runSteadyBlocks (rig, 100);

    const auto blockStart = rig.deviceTime;
    queueNote (rig, 60, blockStart - 399.5 * samplePeriod);
    queueNote (rig, 61, blockStart + 48.5 * samplePeriod);  // after the block's time, before its late callback

    const auto before = rig.source.received.size();
    rig.runBlock (testBlock, 0.002);   // 96 samples late
    auto positions = positionsByKey (rig, before);

    ASSERT_EQ (positions.size(), 1u) << "the note after the block's time waits for the next";
    EXPECT_EQ (positions[60], testBlock - 400);

    const auto beforeNext = rig.source.received.size();
    rig.runBlock();
    positions = positionsByKey (rig, beforeNext);

    ASSERT_EQ (positions.size(), 1u);
    EXPECT_EQ (positions[61], 48); // the late wake-up moves the device's line not at all
}

TEST (MidiTiming, ADeviceRestartStartsTheClockAfresh)
{
    Rig rig;
    runSteadyBlocks (rig, 100);

    // The device restarts and its blocks come 3 ms off the old phase: less
    // than a block, so a clock that was not reset would take it for jitter.
    rig.player.audioDeviceAboutToStart (&rig.device);
    rig.deviceTime += 0.003;
    runSteadyBlocks (rig, 1);

    queueNote (rig, 60, rig.lastCallbackTime + 200.5 * samplePeriod);
    const auto before = rig.source.received.size();
    rig.runBlock();
    const auto positions = positionsByKey (rig, before);

    ASSERT_EQ (positions.size(), 1u);
    EXPECT_EQ (positions.at (60), 200);
}

TEST (MidiTiming, NotesInFlightAtADeviceRestartArePlayedAfterIt)
{
    Rig rig;
    runSteadyBlocks (rig, 100);

    for (auto key : { 60, 64, 67 })
        queueNote (rig, key, rig.lastCallbackTime);

    runSteadyBlocks (rig, 2);
    ASSERT_EQ (rig.source.received.size(), 3u) << "the chord sounds";

    // The parent lets go of the chord just as the device restarts (a new
    // buffer size from the settings dialog): the note-offs are in flight.
    for (auto key : { 60, 64, 67 })
        queueMidi (rig.player, "{\"type\":\"midi\",\"data\":[128," + juce::String (key) + ",0]}",
                                     rig.lastCallbackTime + 10 * samplePeriod);

    rig.player.audioDeviceAboutToStart (&rig.device);
    rig.deviceTime += 0.05;
    runSteadyBlocks (rig, 3);

    // The restart itself first ends what the plugin may still hold (the
    // sustain pedal, then all notes of the channel that played), then the
    // note-offs in flight come.
    ASSERT_EQ (rig.source.received.size(), 8u) << "the chord ends";
    EXPECT_TRUE (rig.source.received[3].isSustainPedalOff());
    EXPECT_TRUE (rig.source.received[4].isAllNotesOff());

    for (size_t i = 5; i < 8; ++i)
        EXPECT_TRUE (rig.source.received[i].isNoteOff());
}

TEST (MidiTiming, AFloodReachesThePluginInOrder)
{
    Rig rig;
    runSteadyBlocks (rig, 10);

    // Dense controllers and notes while "load" held the message thread: all
    // arrive at once, long overdue, note-offs right behind their note-ons.
    constexpr int pairs = 1500;

    for (int i = 0; i < pairs; ++i)
    {
        const auto key = juce::String (i % 128);
        queueMidi (rig.player, "{\"type\":\"midi\",\"data\":[144," + key + ",100]}", rig.lastCallbackTime - 1.0);
        queueMidi (rig.player, "{\"type\":\"midi\",\"data\":[128," + key + ",0]}", rig.lastCallbackTime - 1.0);
    }

    const auto before = rig.source.received.size();
    runSteadyBlocks (rig, 4);

    ASSERT_EQ (rig.source.received.size() - before, (size_t) (2 * pairs));

    for (int i = 0; i < pairs; ++i)
    {
        const auto& on = rig.source.received[before + (size_t) (2 * i)];
        const auto& off = rig.source.received[before + (size_t) (2 * i + 1)];
        ASSERT_TRUE (on.isNoteOn() && on.getNoteNumber() == i % 128) << i;
        ASSERT_TRUE (off.isNoteOff() && off.getNoteNumber() == i % 128) << i;
    }
}

TEST (MidiTiming, AMixChangesTheSoundFromItsPlaceAmongTheNotes)
{
    Rig rig;
    runSteadyBlocks (rig, 4);
    const auto blockBefore = rig.lastCallbackTime;

    // Full volume, then silence from sample 300 of the block that plays them.
    rig.player.midi().queueMix ({ 1.0f, 0.0f, false }, blockBefore - 10 * samplePeriod);
    queueNote (rig, 60, blockBefore + 100.5 * samplePeriod);
    rig.player.midi().queueMix ({ 0.0f, 0.0f, false }, blockBefore + 300.5 * samplePeriod);
    queueNote (rig, 61, blockBefore + 400.5 * samplePeriod);
    rig.runBlock();

    const auto& out = rig.buffers[0];

    for (int k = 0; k < 300; ++k)
        ASSERT_EQ (out[(size_t) k], SignalSource::signalAt (rig.source.position - testBlock + k)) << k;

    for (int k = 300; k < testBlock; ++k)
        ASSERT_EQ (out[(size_t) k], 0.0f) << k;

    const auto positions = positionsByKey (rig, 0);
    EXPECT_EQ (positions.at (60), 100);
    EXPECT_EQ (positions.at (61), 400);
}

TEST (MidiTiming, WhatCameAfterALoadWaitsUntilItIsDone)
{
    Rig rig;
    runSteadyBlocks (rig, 4);
    auto& path = rig.player.midi();

    // One note before the "load" line, two after it, the first of them long overdue.
    path.queue ({ 0x90, 60, 100 }, rig.lastCallbackTime, 0);
    path.queue ({ 0x90, 61, 100 }, rig.lastCallbackTime - 1.0, 1);
    path.queue ({ 0x90, 62, 100 }, rig.lastCallbackTime, 1);
    runSteadyBlocks (rig, 3);

    ASSERT_EQ (rig.source.received.size(), 1u);
    EXPECT_EQ (rig.source.received[0].getNoteNumber(), 60);

    path.loadDone();
    const auto before = rig.source.received.size();
    rig.runBlock();
    const auto positions = positionsByKey (rig, before);

    EXPECT_EQ (positions, (std::map<int, int> { { 61, 0 }, { 62, 0 } })) << "both at once, in order, once it is done";
}
