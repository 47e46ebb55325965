#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    Runs this same executable again as a short-lived child process, for the
    plugin scan, and waits for it within a time limit.

    The child is started from the running executable's own file, whatever name
    or folder the host itself was started with. Its standard input holds what
    the caller gives it (and then ends), what it writes to its standard output
    is handed back to the caller, and its standard error goes to the host's
    standard error; it inherits no other descriptor or handle of the host's
    (not the parent's reply pipe above all): a process that a plugin starts
    while being scanned cannot keep the parent's pipes open. Nothing passes
    through a file, so no temporary folder is needed, and a host killed
    while a child runs leaves nothing behind. The child
    is always waited for, so none is left behind as a zombie, and waited for
    in a way that a plugin loaded in the host (one that reaps children, or
    ignores SIGCHLD) cannot disturb; a signal sent to end it reaches it or
    nobody, never a process that took its pid over.
*/
namespace ScanChild
{
    /** How a child ended. */
    struct Ending
    {
        enum class Kind
        {
            exited,      ///< `code` is its exit status (on Windows its exit code)
            signalled,   ///< `code` is the signal that ended it
            reapedElsewhere, ///< it ended, but something else in the process took its exit status
                             ///< (a plugin that reaps children, or set SIGCHLD to be ignored)
            timedOut,    ///< it was still running at the time limit and was ended
            abandoned,   ///< the process was asked to end (EndingRequest): the child was ended, or not started
            notStarted   ///< `code` is the system's error number
        };

        Kind kind = Kind::notStarted;
        int code = 0;
    };

    /** The most of a child's standard output that is kept; the rest is read
        and dropped. */
    constexpr size_t maxOutputBytes = 64 * 1024 * 1024;

    /** Message thread: runs the executable with these arguments (not counting
        the program name) and waits at most timeoutMs for it to end; ends it
        as soon as the process is asked to end (EndingRequest), and starts
        none once it has been. The child reads `input` from its standard
        input; what it wrote to its standard output is put in `output`, if
        given (up to maxOutputBytes). */
    Ending run (const juce::StringArray& arguments, int timeoutMs,
                const std::string& input = {}, std::string* output = nullptr);

    /** Any thread: the line for standard error when a scan of the plugin at
        this path did not end as a scan ends on purpose (exit status 0); empty
        when it did, or when its status is not known (reapedElsewhere: only
        what it wrote can tell). */
    juce::String describe (const Ending& ending, const juce::String& pluginPath, int timeoutMs);
}
