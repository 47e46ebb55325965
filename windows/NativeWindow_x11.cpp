#include "windows/NativeWindow.h"

#if JUCE_LINUX || JUCE_BSD

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    /** Our own connection to the X server JUCE uses ($DISPLAY), opened on first
        use and kept: the calls here act on windows by id, whoever created them. */
    ::Display* display()
    {
        static ::Display* const connection = XOpenDisplay (nullptr);
        return connection;
    }

    /** Runs X calls with errors caught instead of reported: the parent's window
        id is outside input, and one that names no window must not end us. */
    template <typename Calls>
    bool withoutXErrors (Calls&& calls)
    {
        static bool failed;
        failed = false;

        XSync (display(), False);
        auto previous = XSetErrorHandler ([] (::Display*, XErrorEvent*) { failed = true; return 0; });
        calls (display());
        XSync (display(), False);
        XSetErrorHandler (previous);
        return ! failed;
    }

    ::Window windowFrom (void* handle) { return (::Window) (juce::pointer_sized_uint) handle; }
}

namespace NativeWindow
{
bool isWindowSystemAvailable()
{
    return display() != nullptr;
}

void setOwnerIfLive (void* window, juce::int64 owner)
{
    // X window ids are 29-bit numbers; anything larger names no window.
    if (display() == nullptr || owner <= 0 || owner > 0x1fffffff)
        return;

    XWindowAttributes attributes;
    const auto live = withoutXErrors ([&] (::Display* d) { XGetWindowAttributes (d, (::Window) owner, &attributes); });

    if (live)
        withoutXErrors ([&] (::Display* d) { XSetTransientForHint (d, windowFrom (window), (::Window) owner); });
}

void raiseToTop (void* window)
{
    if (display() != nullptr)
        withoutXErrors ([&] (::Display* d) { XRaiseWindow (d, windowFrom (window)); });
}

void requestForeground (void* window)
{
    if (display() == nullptr)
        return;

    withoutXErrors ([&] (::Display* d)
    {
        // A window manager activates a window when asked through the root
        // window (source 1: an ordinary application) ...
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = windowFrom (window);
        event.xclient.message_type = XInternAtom (d, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (d, DefaultRootWindow (d), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &event);

        // ... and gives it the keyboard focus if it is already viewable.
        XWindowAttributes attributes;
        if (XGetWindowAttributes (d, windowFrom (window), &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus (d, windowFrom (window), RevertToParent, CurrentTime);
    });
}
}

#endif
