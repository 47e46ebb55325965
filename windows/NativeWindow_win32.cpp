#include "windows/NativeWindow.h"

#if JUCE_WINDOWS

#include <windows.h>

namespace NativeWindow
{
bool isWindowSystemAvailable() { return true; }

void setOwnerIfLive (void* window, juce::int64 owner)
{
    const auto ownerWindow = reinterpret_cast<HWND> ((LONG_PTR) owner);

    if (owner != 0 && IsWindow (ownerWindow))
        SetWindowLongPtrA (static_cast<HWND> (window), GWLP_HWNDPARENT, (LONG_PTR) ownerWindow);
}

void raiseToTop (void* window)
{
    SetWindowPos (static_cast<HWND> (window), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void requestForeground (void* window)
{
    SetForegroundWindow (static_cast<HWND> (window));
}

void keepErrorsHarmless() {}
}

#endif
