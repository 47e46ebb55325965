#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/**
    The events the parent asked for with {"type": "events", "on": true}: one
    JSON line each, written to the reply stream between replies (through
    ReplyChannel, whose one write path keeps every line whole).

    A parent that does not read must not hold the host up through them, so
    the message thread only queues a line; the event writer thread writes
    them, waiting for the parent as long as it takes. The queue is bounded:
    when it is full the oldest line is dropped, counted, and said once on
    standard error. The writer starts when events are first turned on: a
    parent that never asks for them gets the output it had before them.

    Message thread only, but for the writer thread's own work.
*/
class EventChannel
{
public:
    EventChannel();

    /** Message thread: ends the writer, or leaves it behind when it is still
        waiting for a parent that does not read (the process is ending). */
    ~EventChannel();

    /** The most lines that wait for the parent. */
    static constexpr size_t capacity = 1024;

    /** Message thread: turns events on or off. Off drops the lines not yet
        written; it returns once none is being written, so that no event
        follows the reply to it. */
    void setOn (bool on);

    bool isOn() const noexcept { return on; }

    /** Message thread: queues the event's line, if events are on. */
    void post (const juce::var& event);

    /** Lines dropped so far because the queue was full. */
    std::uint64_t dropped() const;

private:
    /** What the message thread and the writer share; the writer keeps it
        alive if it is left behind. */
    struct Shared
    {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::string> lines;
        bool writing = false, stopping = false;
        std::uint64_t dropped = 0;
    };

    static void writeLines (std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared;
    std::thread writer;
    bool on = false;
    bool toldDrop = false;

    JUCE_DECLARE_NON_COPYABLE (EventChannel)
};
