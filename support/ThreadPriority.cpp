#include "support/ThreadPriority.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>

namespace
{
    /** The "Pro Audio" task of the multimedia class scheduler, from avrt.dll,
        which not every Windows has (Server Core may lack it). */
    bool joinProAudioTask() noexcept
    {
        using SetCharacteristics = HANDLE (WINAPI*) (LPCWSTR, LPDWORD);

        const auto avrt = LoadLibraryW (L"avrt.dll");

        if (avrt == nullptr)
            return false;

        const auto entry = GetProcAddress (avrt, "AvSetMmThreadCharacteristicsW");

        if (entry == nullptr)
            return false;

        const auto setCharacteristics = reinterpret_cast<SetCharacteristics> (reinterpret_cast<void*> (entry));
        DWORD taskIndex = 0;

        // The handle is kept for the thread's life: the task ends with it.
        return setCharacteristics (L"Pro Audio", &taskIndex) != nullptr;
    }
}

GrantedPriority requestRealtimePriority() noexcept
{
    if (joinProAudioTask() || SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0)
        return GrantedPriority::realtime;

    return raiseCallingThreadPriority() ? GrantedPriority::raised : GrantedPriority::ordinary;
}

bool raiseCallingThreadPriority() noexcept
{
    return SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
}

#elif JUCE_LINUX || JUCE_BSD
 #include <sched.h>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>

GrantedPriority requestRealtimePriority() noexcept
{
   #if JUCE_LINUX
    sched_param parameters {};
    parameters.sched_priority = readerRealtimePriority;

    // Pid 0 is the calling thread. A child forked from it starts as an ordinary thread.
    if (::sched_setscheduler (0, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0)
        return GrantedPriority::realtime;
   #endif

    return raiseCallingThreadPriority() ? GrantedPriority::raised : GrantedPriority::ordinary;
}

bool raiseCallingThreadPriority() noexcept
{
    // On Linux a nice value belongs to a thread, named by its id.
    return ::setpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid), -10) == 0;
}

#else

GrantedPriority requestRealtimePriority() noexcept { return GrantedPriority::ordinary; }
bool raiseCallingThreadPriority() noexcept { return false; }

#endif
