#pragma once

/**
    Asks the system to run the calling thread ahead of ordinary work: the
    reader thread, which stamps each "midi" line with the time it came in and
    hands the note to the audio thread, so that a busy machine delays it as
    little as it can.
*/

/** What the system granted (requestRealtimePriority). */
enum class GrantedPriority
{
    realtime,   ///< Linux: SCHED_FIFO; Windows: the MMCSS "Pro Audio" task or THREAD_PRIORITY_TIME_CRITICAL
    raised,     ///< Linux: a nice value of -10; Windows: THREAD_PRIORITY_HIGHEST
    ordinary    ///< both refused: the thread runs as it was
};

/** The SCHED_FIFO priority asked for on Linux: the lowest, below the audio
    threads of JACK (its clients run at 5 and up by default), ALSA and
    PipeWire setups, which must never wait for the reader. */
constexpr int readerRealtimePriority = 1;

/**
    Asks for a real-time priority for the calling thread, and where the
    system refuses it, for a raised one (raiseCallingThreadPriority).

    On Linux SCHED_FIFO at readerRealtimePriority, reset in any child the
    thread forks (allowed to root and to users given it, as audio users
    usually are: RLIMIT_RTPRIO). On Windows the multimedia class scheduler's
    "Pro Audio" task (AvSetMmThreadCharacteristicsW, avrt.dll), else
    THREAD_PRIORITY_TIME_CRITICAL. Returns what the system granted; the thread
    runs on either way.
*/
GrantedPriority requestRealtimePriority() noexcept;

/**
    On Linux a nice value of -10 for the calling thread (allowed to root and
    to users given it: RLIMIT_NICE); on Windows THREAD_PRIORITY_HIGHEST, which
    any process may set. Returns whether the system agreed.
*/
bool raiseCallingThreadPriority() noexcept;
