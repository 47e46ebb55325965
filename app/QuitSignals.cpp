#include "app/QuitSignals.h"

#include "support/EndingRequest.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include "support/LoopWakeUp.h"

 #include <csignal>

namespace
{
    // The signal handler may only do async-signal-safe work: it wakes the
    // message loop, and the loop asks the application to quit.
    const LoopWakeUp* quitWakeUp = nullptr;

    volatile std::sig_atomic_t terminationArrived = 0;

    void onTerminationSignal (int)
    {
        terminationArrived = 1;
        EndingRequest::request();

        if (quitWakeUp != nullptr)
            quitWakeUp->wake();
    }
}

void ignoreBrokenPipe()
{
    std::signal (SIGPIPE, SIG_IGN);
}

void routeTerminationSignalsToSystemQuit()
{
    if (quitWakeUp != nullptr)
        return;

    // Kept for the life of the process: a signal may come at any time.
    auto* wakeUp = new LoopWakeUp ([]
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });

    if (! wakeUp->isReady())
        return;

    quitWakeUp = wakeUp;

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGHUP: the terminal or the session the host runs in has closed.
    for (auto signum : { SIGTERM, SIGINT, SIGHUP })
        sigaction (signum, &action, nullptr);
}

bool terminationSignalArrived() noexcept
{
    return terminationArrived != 0;
}

#elif JUCE_WINDOWS
 #include <windows.h>

namespace
{
    // The message thread may be held by a slow "load": the request is seen
    // there at once (EndingRequest), the quit itself once it is free.
    void requestSystemQuit()
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

    // Runs on a thread the system starts for each console control event.
    BOOL WINAPI onConsoleControl (DWORD event)
    {
        switch (event)
        {
            case CTRL_C_EVENT:
            case CTRL_BREAK_EVENT:
                EndingRequest::request();
                juce::MessageManager::callAsync (requestSystemQuit);
                return TRUE;

            case CTRL_CLOSE_EVENT:
            case CTRL_LOGOFF_EVENT:
            case CTRL_SHUTDOWN_EVENT:
                // The system ends the process as soon as this handler returns
                // (or after a few seconds), so it waits here while the message
                // thread shuts down as after "quit" (or goes on with a shut-down
                // already under way); the process then exits from under it.
                EndingRequest::request();
                juce::MessageManager::callAsync (requestSystemQuit);
                Sleep (INFINITE);
                return TRUE;

            default:
                return FALSE;
        }
    }
}

// A closed pipe makes writes fail with an error on Windows: nothing to do.
void ignoreBrokenPipe() {}

bool terminationSignalArrived() noexcept { return false; }

void routeTerminationSignalsToSystemQuit()
{
    // A parent that starts us in a new process group turns Ctrl+C off for us;
    // it is a request to quit like the others, so it is turned back on.
    SetConsoleCtrlHandler (nullptr, FALSE);
    SetConsoleCtrlHandler (onConsoleControl, TRUE);
}

#else

void ignoreBrokenPipe() {}
void routeTerminationSignalsToSystemQuit() {}
bool terminationSignalArrived() noexcept { return false; }

#endif
