#pragma once

#include <juce_core/juce_core.h>

/**
    The few native window calls that make our windows behave as owned windows
    of the parent's window. One implementation per window system
    (NativeWindow_x11.cpp, NativeWindow_win32.cpp). Message thread only.
    `window` is a JUCE peer's native handle; `owner` the parent's handle.
*/
namespace NativeWindow
{
    /** False when there is no window system to show windows on (a process
        started without an X display). */
    bool isWindowSystemAvailable();

    /** Makes `owner` the owner of `window` if it names a live window; a
        handle that names none leaves the previous owner as it was. */
    void setOwnerIfLive (void* window, juce::int64 owner);

    /** Raises the window to the top of the stacking order, without moving or resizing it. */
    void raiseToTop (void* window);

    /** Asks the window system to activate the window and give it keyboard focus. */
    void requestForeground (void* window);

    /** Makes sure that an error the window system reports cannot end the
        process. Call after a plugin is created and after its editor is shown:
        Xlib keeps one error handler for the whole process, and a plugin's
        toolkit may have put in one that exits on any error (GTK's does),
        whichever connection raised it. Nothing to do on Windows, where a
        failed call only returns its failure.
    */
    void keepErrorsHarmless();
}
