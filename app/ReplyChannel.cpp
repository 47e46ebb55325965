#include "app/ReplyChannel.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
    int replyFd = -1;

    void writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
           #if JUCE_WINDOWS
            const auto written = ::_write (fd, data, (unsigned int) size);
           #else
            const auto written = ::write (fd, data, size);
           #endif

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return; // the parent has gone: nothing more to tell it

            data += written;
            size -= (size_t) written;
        }
    }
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
    replyFd = ::_dup (1);
    ::_setmode (replyFd, _O_TEXT); // replies end in CR LF, like the standard stream's
    // Processes we or a plugin start must not hold the parent's pipes open.
    SetHandleInformation ((HANDLE) ::_get_osfhandle (replyFd), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation (GetStdHandle (STD_INPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
    ::_dup2 (2, 1);
    // The process's standard output handle too: a plugin with a C runtime of
    // its own takes its stdout from it, and some write to it directly.
    SetStdHandle (STD_OUTPUT_HANDLE, GetStdHandle (STD_ERROR_HANDLE));
   #else
    // Close-on-exec: processes we or a plugin start must not hold the
    // parent's pipe open.
    replyFd = ::fcntl (1, F_DUPFD_CLOEXEC, 0);
    ::dup2 (2, 1);
   #endif
}

void writeLine (const std::string& line)
{
    if (replyFd < 0)
    {
        std::cout << line << std::endl;
        return;
    }

    const auto withLineEnd = line + '\n';
    writeAll (replyFd, withLineEnd.data(), withLineEnd.size());
}
}
