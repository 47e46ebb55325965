/*
 * Puts child processes into one job object shared by the whole process. The first call to adopt
 * makes the job and later calls reuse it; either failure is reported through sayOnce and returned
 * as false.
 */
#include "hosting/ChildJob.h"

#if defined (_WIN32)

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace
{
    /** The process's job, made on first use (thread-safe: scan workers start
        children at once); null when it could not be made. */
    HANDLE processJob()
    {
        // Runs once even when threads race here; a null result is kept too, so a failed creation
        // is not retried.
        static const HANDLE job = []() -> HANDLE
        {
            const auto made = CreateJobObjectW (nullptr, nullptr);

            if (made == nullptr)
                return nullptr;

            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

            // A job without this limit would not end its children, so it is dropped and counts as
            // not made.
            if (! SetInformationJobObject (made, JobObjectExtendedLimitInformation, &limits, sizeof (limits)))
            {
                CloseHandle (made);
                return nullptr;
            }

            return made;
        }();

        return job;
    }

    void sayOnce (const char* what, DWORD error)
    {
        static std::atomic<bool> said { false };

        // exchange returns the old value, so one thread alone prints, and both kinds of failure
        // share that single message.
        if (! said.exchange (true))
            std::fprintf (stderr, "Child processes may outlive this process: %s (Windows error %lu)\n",
                          what, (unsigned long) error);
    }
}

namespace ChildJob
{
bool adopt (void* process)
{
    const auto job = processJob();

    if (job == nullptr)
    {
        sayOnce ("no job object could be made", GetLastError());
        return false;
    }

    if (! AssignProcessToJobObject (job, static_cast<HANDLE> (process)))
    {
        sayOnce ("a child could not be put in the job object", GetLastError());
        return false;
    }

    return true;
}
}

#endif
