#include "app/ReplyChannel.h"

#include "support/WriteAll.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
 #include <windows.h>
#else
 #include "app/QuitSignals.h"
 #include "support/Deadline.h"

 #include <algorithm>
 #include <chrono>
 #include <climits>
 #include <fcntl.h>
 #include <optional>
 #include <poll.h>
 #include <unistd.h>
#endif

namespace
{
    int replyFd = -1;

   #if ! JUCE_WINDOWS
    /** Once a termination signal has arrived, how long the replies still to be
        written may wait, in all, for a parent that does not read them. */
    constexpr auto waitAfterTermination = std::chrono::milliseconds (1000);

    /** How often a write waiting for room looks whether a signal has arrived. */
    constexpr int pollIntervalMs = 100;

    /** Set once the wait after a termination signal has run out. */
    bool abandoned = false;
    std::optional<Deadline> abandonAt;

    /** Waits until the descriptor can take a write, or the wait allowed after a
        termination signal has run out (then false, and for good). */
    bool waitForRoom (int fd)
    {
        for (;;)
        {
            if (terminationSignalArrived())
            {
                const auto now = Deadline::Clock::now();

                if (! abandonAt)
                    abandonAt = Deadline (now, waitAfterTermination);
                else if (abandonAt->hasPassed (now))
                    abandoned = true;
            }

            if (abandoned)
                return false;

            pollfd ready { fd, POLLOUT, 0 };

            // An error or a closed pipe shows as ready: the write reports it.
            if (::poll (&ready, 1, pollIntervalMs) > 0)
                return true;
        }
    }
   #endif

   #if JUCE_WINDOWS
    /** A parent that redirects only standard input and output (a GUI program
        often does) leaves the C runtime's descriptor 2 without a handle. */
    bool standardErrorIsUsable()
    {
        const auto handle = reinterpret_cast<HANDLE> (::_get_osfhandle (2));

        if (handle == INVALID_HANDLE_VALUE || handle == nullptr || handle == reinterpret_cast<HANDLE> (-2))
            return false;

        SetLastError (NO_ERROR);
        return GetFileType (handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
    }

    void pointAtNul (int fd)
    {
        const auto nul = ::_open ("NUL", _O_WRONLY);

        if (nul >= 0 && nul != fd)
        {
            ::_dup2 (nul, fd);
            ::_close (nul);
        }
    }
   #endif
}

namespace ReplyChannel
{
void claimStandardOutput()
{
    if (replyFd >= 0)
        return;

    std::cout.flush();
    std::fflush (stdout);

   #if JUCE_WINDOWS
    // Without a usable standard error, NUL takes the place of descriptor 2
    // first, so that it can be neither the duplicate made next nor where the
    // standard output goes.
    if (! standardErrorIsUsable())
        pointAtNul (2);

    replyFd = ::_dup (1);
    ::_setmode (replyFd, _O_TEXT); // replies end in CR LF, like the standard stream's
    // Processes we or a plugin start must not hold the parent's pipes open.
    SetHandleInformation ((HANDLE) ::_get_osfhandle (replyFd), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation (GetStdHandle (STD_INPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);

    if (::_dup2 (2, 1) != 0)
        pointAtNul (1);

    // The process's standard output handle too: a plugin with a C runtime of
    // its own takes its stdout from it, and some write to it directly.
    SetStdHandle (STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE> (::_get_osfhandle (1)));
   #else
    // Close-on-exec: processes we or a plugin start must not hold the
    // parent's pipe open. Above the standard descriptors, even when the
    // parent closed one of them.
    replyFd = ::fcntl (1, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::dup2 (2, 1);
   #endif
}

void writeLine (const std::string& line)
{
    // Replies (message thread) and events (their writer thread): one line at
    // a time, each whole. The wait after a termination signal is shared too.
    static std::mutex oneLineAtATime;
    const std::lock_guard<std::mutex> guard (oneLineAtATime);

    if (replyFd < 0)
    {
        std::cout << line << std::endl;
        return;
    }

    // A parent that has gone leaves nothing more to tell it.
    const auto withLineEnd = line + '\n';
   #if JUCE_WINDOWS
    WriteAll::toDescriptor (replyFd, withLineEnd.data(), withLineEnd.size());
   #else
    WriteAll::toDescriptor (replyFd, withLineEnd.data(), withLineEnd.size(), PIPE_BUF,
                            [] (int fd) { return waitForRoom (fd); });
   #endif
}
}
