#pragma once

#include <juce_events/juce_events.h>

#include <string>

/**
    What becomes of an offline render that does not end on its own: a
    termination signal (SIGTERM, SIGINT, SIGHUP; on Windows a console event)
    or a plugin that crashes the process.

    A termination asks the process to end (EndingRequest) and removes the
    temporary file the render writes into. While the plugin is being found
    or opened, that is all: the scan child is ended and the render mode ends
    itself (`endAsTerminated`). Once rendering, the handler also ends the
    process as the signal does, at once, whatever the plugin is doing. A crash removes the temporary file,
    writes the line given for it to the reply stream and exits with the code
    given. A process ended by exit() (Xlib's, when the X server goes away)
    removes the temporary file too.

    Everything a handler uses is set up beforehand: it only calls what a
    signal handler may (unlink, write, _exit, raise). Windows has no such
    guarantee for an exception filter, and a file its process holds open
    cannot be removed there: a crash under Windows leaves the temporary file
    (its name tells what it is), never the target.
*/
namespace RenderSignals
{
    /** Message thread, once at start: installs the handlers. `replyDescriptor`
        is where lines for the parent go. */
    void install (int replyDescriptor);

    /** Message thread: the line and exit code a crash gives from now on. */
    void onCrash (const std::string& line, int exitCode);

    /** Message thread: `temporary` is the render's file from now on: a
        termination removes it (writing `line`); juce::File() for none. */
    void guard (const juce::File& temporary, const std::string& line);

    /** Message thread: the plugin renders from now on, so a termination also
        ends the process at once (on Windows the render loop ends it, between
        blocks, through EndingRequest). */
    void endAtOnce();

    /** Message thread, after the render mode gave up because of a termination
        request: ends the process as the signal that asked does (on Windows,
        with exit code 130). */
    [[noreturn]] void endAsTerminated();
}
