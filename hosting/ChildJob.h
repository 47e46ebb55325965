#pragma once

/**
    Windows: the job object that ties this process's children to its life.

    Made once per process, with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, and its one
    handle is never closed by us: the system closes it when this process ends,
    however it ends (a parent's TerminateProcess too), and that ends every
    process in the job. A child hung in a plugin, of the host or of a `--scan`
    run, so never outlives them; processes a child starts are in the job as well.
    (On Linux a child asks for this itself, with PR_SET_PDEATHSIG.)
*/
namespace ChildJob
{
    /** Any thread: puts a process (a HANDLE with PROCESS_SET_QUOTA and
        PROCESS_TERMINATE access, best started suspended so that it runs no
        code outside the job) in the job. False, with the reason on stderr the
        first time, when the job could not be made or the process not put in
        it: the child then runs as before, outside any job of ours. */
    bool adopt (void* process);
}
