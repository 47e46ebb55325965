#pragma once

// The one way the unit tests and benchmarks look inside the player: the
// recorder's writer thread, which a test holds up to stand for a stalled
// disk, and the clock a rig drives by hand.

#include "audio/Player.h"

struct PlayerTestAccess
{
    /** Replaces the host clock the audio thread reads at each block's start. */
    static void setClock (Player& player, double (*clock)() noexcept) { player.clock = clock; }

    /** The thread that moves recorded blocks into the file. */
    static juce::TimeSliceThread& writerThread (Recorder& recorder) { return recorder.writerThread; }
};
