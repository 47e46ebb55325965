#include "app/EventChannel.h"

#include "app/ReplyChannel.h"
#include "support/ReplyFormat.h"

#include <iostream>

EventChannel::EventChannel() : shared (std::make_shared<Shared>()) {}

EventChannel::~EventChannel()
{
    if (! writer.joinable())
        return;

    bool waitingForParent;

    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->stopping = true;
        shared->lines.clear();
        waitingForParent = shared->writing;
    }

    shared->wake.notify_all();

    // A write to a parent that does not read may never return: that thread
    // is left to end with the process, holding what it shares.
    if (waitingForParent)
        writer.detach();
    else
        writer.join();
}

// Message thread.
void EventChannel::setOn (bool turnOn)
{
    JUCE_ASSERT_MESSAGE_THREAD

    on = turnOn;

    if (on && ! writer.joinable())
        writer = std::thread (writeLines, shared);

    if (on)
        return;

    std::unique_lock<std::mutex> guard (shared->lock);
    shared->lines.clear();
    shared->wake.wait (guard, [this] { return ! shared->writing; });
}

// Message thread.
void EventChannel::post (const juce::var& event)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! on)
        return;

    auto line = ReplyFormat::toJsonLine (event);
    bool droppedNow = false;

    {
        const std::lock_guard<std::mutex> guard (shared->lock);

        if (shared->lines.size() >= capacity)
        {
            shared->lines.pop_front();
            ++shared->dropped;
            droppedNow = true;
        }

        shared->lines.push_back (std::move (line));
    }

    shared->wake.notify_all();

    if (droppedNow && ! toldDrop)
    {
        toldDrop = true;
        std::cerr << "Events dropped: the parent reads them more slowly than they come; the oldest of "
                  << capacity << " waiting go first" << std::endl;
    }
}

std::uint64_t EventChannel::dropped() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->dropped;
}

// The event writer thread.
void EventChannel::writeLines (std::shared_ptr<Shared> shared)
{
    juce::Thread::setCurrentThreadName ("Orvane events");
    std::unique_lock<std::mutex> guard (shared->lock);

    for (;;)
    {
        shared->wake.wait (guard, [&] { return shared->stopping || ! shared->lines.empty(); });

        if (shared->stopping)
            return;

        auto line = std::move (shared->lines.front());
        shared->lines.pop_front();
        shared->writing = true;
        guard.unlock();

        ReplyChannel::writeLine (line);

        guard.lock();
        shared->writing = false;
        shared->wake.notify_all();
    }
}
