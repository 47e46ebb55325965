#pragma once

// The one way the unit tests drive the device watch: its tick and its look at
// a change the manager reports, run at once instead of from the message loop,
// and the clock it measures a device's pace by.

#include "audio/DeviceWatch.h"

struct DeviceWatchTestAccess
{
    /** What the watch does at every tick. */
    static void tick (DeviceWatch& watch)    { watch.timerCallback(); }

    /** What the watch does when the manager reports a change. */
    static void changed (DeviceWatch& watch) { watch.changeListenerCallback (nullptr); }

    static void setClock (DeviceWatch& watch, double (*clockMs)() noexcept) { watch.clockMs = clockMs; }
};
