#include "support/StandardOutput.h"

#include <juce_core/juce_core.h>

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

namespace StandardOutput
{
int takeOver()
{
    std::cout.flush();
    std::fflush (stdout);

   #if JUCE_WINDOWS
    // Without a usable standard error, NUL takes the place of descriptor 2
    // first, so that it can be neither the duplicate made next nor where the
    // standard output goes.
    if (! standardErrorIsUsable())
        pointAtNul (2);

    const auto kept = ::_dup (1);

    if (kept >= 0)
    {
        ::_setmode (kept, _O_BINARY);
        // Processes we or a plugin start must not hold our reader's pipe open.
        SetHandleInformation ((HANDLE) ::_get_osfhandle (kept), HANDLE_FLAG_INHERIT, 0);
    }

    SetHandleInformation (GetStdHandle (STD_INPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);

    if (::_dup2 (2, 1) != 0)
        pointAtNul (1);

    // The process's standard output handle too: a plugin with a C runtime of
    // its own takes its stdout from it, and some write to it directly.
    SetStdHandle (STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE> (::_get_osfhandle (1)));
    return kept;
   #else
    // Close-on-exec: processes we or a plugin start must not hold our
    // reader's pipe open. Above the standard descriptors, even when the
    // parent closed one of them.
    const auto kept = ::fcntl (1, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::dup2 (2, 1);
    return kept;
   #endif
}
}
