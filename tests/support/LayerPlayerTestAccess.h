#pragma once

// The one way the unit tests and benchmarks look inside the player: what its
// behaviour alone cannot show (the tone stage's wet amount and smoothing) and
// the recorder's writer thread, which a test holds up to stand for a stalled disk,
// and the clock a rig drives by hand.

#include "app/Host.h"

struct LayerPlayerTestAccess
{
    /** The tone stage's wet amount where the last block left it. */
    static float weightMix (const Host::LayerPlayer& player)       { return player.weightMix; }

    /** The per-sample smoothing factor set at device start. */
    static float weightSmoothing (const Host::LayerPlayer& player) { return player.weightSmoothing; }

    /** Replaces the host clock the audio thread reads at each block's start. */
    static void setClock (Host::LayerPlayer& player, double (*clock)() noexcept) { player.clock = clock; }

    /** The thread that moves recorded blocks into the file. */
    static juce::TimeSliceThread& writerThread (Host::LayerPlayer& player) { return player.writerThread; }
};
