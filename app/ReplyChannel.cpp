#include "app/ReplyChannel.h"

#include "support/StandardOutput.h"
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

}

namespace ReplyChannel
{
void claimStandardOutput()
{
    if (replyFd >= 0)
        return;

    replyFd = StandardOutput::takeOver();

   #if JUCE_WINDOWS
    if (replyFd >= 0)
        ::_setmode (replyFd, _O_TEXT); // replies end in CR LF, like the standard stream's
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

int descriptor() noexcept
{
    return replyFd;
}
}
