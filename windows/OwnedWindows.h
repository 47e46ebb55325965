#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Showing our windows as owned windows of the parent's window. Message thread only.
*/
namespace OwnedWindows
{
    /** Whether windows can be shown at all. Without a window system JUCE
        "shows" windows without a native peer, and embedding a plugin's editor
        then crashes: the callers do nothing instead, and stderr says so once.
        Call before any window is made, which also readies the display for
        JUCE's windows (NativeWindow_x11.cpp). */
    bool canShowWindows();

    /** Shows a window, makes `owner` (the parent's native handle; 0 for none)
        its owner if that names a live window, and brings it to the front
        with focus. */
    void showOwnedBy (juce::Component& window, juce::int64 owner);
}
