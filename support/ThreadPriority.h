#pragma once

/**
    Asks the system to run the calling thread ahead of ordinary work: the
    reader thread, which stamps each "midi" line with the time it came in, so
    that a busy machine delays the stamp as little as it can.

    On Linux a nice value of -10 for the thread (allowed to root and to users
    given it, as audio users usually are: RLIMIT_NICE); on Windows
    THREAD_PRIORITY_HIGHEST, which any process may set. Not a real-time
    policy: the thread also parses every line, and a parent may send long ones.
    Returns whether the system agreed; the thread runs on either way.
*/
bool raiseCallingThreadPriority() noexcept;
