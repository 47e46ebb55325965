#include "support/ThreadPriority.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>

bool raiseCallingThreadPriority() noexcept
{
    return SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
}

#elif JUCE_LINUX || JUCE_BSD
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>

bool raiseCallingThreadPriority() noexcept
{
    // On Linux a nice value belongs to a thread, named by its id.
    return ::setpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid), -10) == 0;
}

#else

bool raiseCallingThreadPriority() noexcept { return false; }

#endif
