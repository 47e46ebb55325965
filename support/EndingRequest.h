#pragma once

/**
    Whether the process has been asked to end: a "quit" line read, the end of
    its input, a termination signal (on Windows a console event).

    Set where the request is first seen, which is not the message thread: the
    reader thread reads the line and the end of input, a signal handler or
    the system's console thread sees the rest, while the message thread may
    be held by a slow command. A wait that such a command makes on something
    other than the plugin (the scan child of a "load") looks at the flag and
    gives up, so the ending is not held up by it; and no new plugin opening
    starts once the flag is set. The message thread still ends the process
    as before, once it gets to the request.
*/
namespace EndingRequest
{
    /** Any thread, a signal handler too: the process has been asked to end. */
    void request() noexcept;

    /** Any thread: whether it has. Never cleared. */
    bool requested() noexcept;
}
