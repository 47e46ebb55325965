#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/**
    The command channel's reading side: a thread of its own reads standard
    input line by line, stamps each line with the host clock as it comes in,
    parses it (GuardedJson) and hands it to the message thread, in order.
    The end of input quits the application after the last line.
*/
namespace CommandReader
{
    /** Message thread: one parsed line (a void var for a line that is not
        JSON) and when it arrived, in seconds on the host clock. */
    using Handler = std::function<void (const juce::var& command, double arrivalTime)>;

    /** Message thread, once: starts the detached reader thread. */
    void start (Handler handler);
}
