#pragma once

/** Makes writes to a closed pipe fail with EPIPE instead of ending the process. */
void ignoreBrokenPipe();

/** Delivers SIGTERM, SIGINT and SIGHUP (on Windows: Ctrl+C, Ctrl+Break, the console
    closing, log-off and shut-down) to JUCEApplicationBase::systemRequestedQuit
    on the message thread, so they shut the process down like a "quit" command.
    Call on the message thread once the message manager exists.
*/
void routeTerminationSignalsToSystemQuit();

/** Any thread: whether SIGTERM, SIGINT or SIGHUP has arrived (always false on
    Windows, whose console events end the process themselves). An ending asked
    for by a signal must not wait on a parent that has stopped reading. */
bool terminationSignalArrived() noexcept;
