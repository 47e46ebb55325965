#pragma once

/**
    Keeping standard output for one's own use.

    Plugins print debugging text to standard output, which would corrupt what
    the process writes there for its reader (the parent's replies, a scan
    child's result). So the process keeps a private duplicate of its standard
    output and points standard output at standard error: whatever else is
    written to "stdout" ends up on stderr. On Windows, a process given no
    usable standard error points both at NUL instead.
*/
namespace StandardOutput
{
    /** Call once, before any plugin is loaded. Returns the private duplicate
        of the original standard output (a C runtime descriptor on Windows,
        in binary mode), which no process started from here on inherits, or
        -1 when there is none. */
    int takeOver();
}
