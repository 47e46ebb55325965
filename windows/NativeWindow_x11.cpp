#include "windows/NativeWindow.h"

#if JUCE_LINUX || JUCE_BSD

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <iterator>

namespace
{
    /** JUCE looks these atoms up only if they exist, and then uses them even
        when they do not: as the WM_PROTOCOLS property of every window it
        makes, and as the WM_STATE it reads whenever it asks whether a window
        is showing. A window manager creates them; on a display without one,
        each of those requests fails with BadAtom. JUCE's error handler
        ignores that, but a plugin's toolkit may have put one in by then that
        ends the process. JUCE looks them up once, when it first opens the
        display (for the first window), so we create them before. */
    void createAtomsJuceExpects (::Display* connection)
    {
        static const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                     "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE",
                                     "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
        Atom atoms[std::size (names)];
        XInternAtoms (connection, const_cast<char**> (names), (int) std::size (names), False, atoms);
    }

    /** Our own connection to the X server JUCE uses ($DISPLAY), opened on first
        use and kept: the calls here act on windows by id, whoever created them. */
    ::Display* display()
    {
        static ::Display* const connection = []
        {
            auto* opened = XOpenDisplay (nullptr);

            if (opened != nullptr)
                createAtomsJuceExpects (opened);

            return opened;
        }();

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

    /** Like JUCE's own handler: an X error is the failure of one request, and
        the code that made it copes with the result. Any thread that makes X
        calls may run it. */
    int ignoreXError (::Display*, XErrorEvent*) { return 0; }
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

void keepErrorsHarmless()
{
    XSetErrorHandler (ignoreXError);
}
}

#endif
