#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>

namespace
{
    // A self-pipe: the signal handler may only do async-signal-safe work, so it
    // writes one byte, and the message loop's fd callback does the real work.
    int wakeFds[2] = { -1, -1 };

    void onTerminationSignal (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;
        [[maybe_unused]] auto written = ::write (wakeFds[1], &byte, 1);
        errno = savedErrno;
    }

    void onWakeFdReadable (int fd)
    {
        char buffer[64];
        while (::read (fd, buffer, sizeof (buffer)) > 0) {}

        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
}

void ignoreBrokenPipe()
{
    std::signal (SIGPIPE, SIG_IGN);
}

void routeTerminationSignalsToSystemQuit()
{
    if (wakeFds[0] >= 0 || ::pipe (wakeFds) != 0)
        return;

    for (auto fd : wakeFds)
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);

    juce::LinuxEventLoop::registerFdCallback (wakeFds[0], onWakeFdReadable);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

#else

void ignoreBrokenPipe() {}
void routeTerminationSignalsToSystemQuit() {}

#endif
