#pragma once

#include <string>

/**
    The parent's reply stream.

    Plugins print debugging text to standard output, and a single byte of it
    would corrupt the replies. So the host keeps a private duplicate of the
    original standard output for replies and points file descriptor 1 at
    standard error: whatever else is written to "stdout" ends up on stderr.
    On Windows, a parent may give no usable standard error at all; it then
    goes to NUL.
*/
namespace ReplyChannel
{
    /** Takes over standard output. Call once, before any plugin is loaded.
        Replies written before this go to the ordinary standard output. */
    void claimStandardOutput();

    /** Writes one line and its line end, unbuffered. The message thread
        (replies) and the event writer (EventChannel) call it; a line is
        written whole before another begins. A parent that has closed the
        stream is not an error.

        Outside Windows, once a termination signal has arrived, a parent that
        does not read keeps the replies waiting for at most a second in all;
        then this and every later reply is dropped, so that the ending the
        signal asked for goes on. */
    void writeLine (const std::string& line);

    /** The reply stream's descriptor once claimed (-1 before), for a signal
        handler's last line, which cannot wait for writeLine. */
    int descriptor() noexcept;
}
