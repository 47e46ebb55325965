#include "windows/OwnedWindows.h"

#include "windows/NativeWindow.h"

#include <iostream>

namespace OwnedWindows
{
bool canShowWindows()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (NativeWindow::isWindowSystemAvailable())
        return true;

    static bool told = false;

    if (! told)
        std::cerr << "No window system (no X display): \"editor\" and \"audio\" do nothing" << std::endl;

    told = true;
    return false;
}

void showOwnedBy (juce::Component& window, juce::int64 owner)
{
    JUCE_ASSERT_MESSAGE_THREAD

    window.setVisible (true);

    if (auto* peer = window.getPeer())
    {
        auto* handle = peer->getNativeHandle();
        NativeWindow::setOwnerIfLive (handle, owner);
        NativeWindow::raiseToTop (handle);
        NativeWindow::requestForeground (handle);
    }

    window.toFront (true);
}
}
