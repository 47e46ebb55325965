#pragma once

#include "app/LiveCommands.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/**
    The command channel's reading side: a thread of its own reads standard
    input line by line, stamps each line with the host clock as it comes in,
    parses it (GuardedJson) and hands it over, in order: "midi" and "mix"
    straight to the audio thread (LiveCommands), every other line to the
    message thread. The end of input quits the application after the last line.
*/
namespace CommandReader
{
    /** Message thread: one parsed line (a void var for a line that is not
        JSON) and when it arrived, in seconds on the host clock. */
    using Handler = std::function<void (const juce::var& command, double arrivalTime)>;

    /** Message thread: a "midi" or "mix" with a reply id that the reader has
        taken, at its place among the other lines: its reply is due. */
    using LiveReplyHandler = std::function<void (const juce::var& command, LiveCommands::Taken taken)>;

    /** Message thread, once: starts the detached reader thread, which keeps
        `live` for as long as it runs. */
    void start (std::shared_ptr<LiveCommands> live, Handler handler, LiveReplyHandler liveReplies);
}
