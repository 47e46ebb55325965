#include "app/CommandReader.h"

#include "app/ReplyId.h"
#include "support/EndingRequest.h"
#include "support/GuardedJson.h"
#include "support/HostClock.h"
#include "support/ThreadPriority.h"

#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace
{
    /**
        Parsed lines on their way from the reader thread to the message thread,
        in the order they were read.

        The lines go through a queue of our own, and JUCE's message queue only
        carries a "drain" message while lines are waiting. JUCE 7's Linux message
        queue removes messages from the front of an array, so posting one
        message per line makes every dispatch cost as much as the backlog is
        long: a burst of lines would be worked through in quadratic time.

        The effect on the commands is the same as one message per line: each is
        handled on the message thread in order, the end of input quits after
        the last line, and lines read after a quit has been posted are dropped.

        The reader stays at most `maxBacklog` lines ahead of the message thread.
        A parent that writes faster than the commands can be handled then
        waits on its pipe, instead of the host's memory growing with every line
        not yet handled. "midi" and "mix" lines come here only for their reply
        (with a reply id), and then count as well.
    */
    class CommandQueue
    {
    public:
        CommandQueue (CommandReader::Handler handlerToUse, CommandReader::LiveReplyHandler liveToUse)
            : handler (std::move (handlerToUse)), liveReplies (std::move (liveToUse)) {}

        /** Reader thread: a parsed line and when it was read (host clock). */
        void push (juce::var command, double arrivalTime)   { add ({ std::move (command), arrivalTime, false, {} }); }

        /** Reader thread: a live command already taken, whose reply is due at its place. */
        void pushLiveReply (juce::var command, LiveCommands::Taken taken)
        {
            add ({ std::move (command), 0.0, false, taken });
        }

        /** Reader thread: quits once every earlier line has been handled. */
        void pushEndOfInput()                               { add ({ {}, 0.0, true, {} }); }

    private:
        struct Item
        {
            juce::var command;
            double arrivalTime;
            bool endOfInput;
            std::optional<LiveCommands::Taken> taken;
        };

        void add (Item item)
        {
            {
                std::unique_lock<std::mutex> guard (lock);
                roomLeft.wait (guard, [this] { return items.size() < maxBacklog; });
                items.push_back (std::move (item));

                if (drainPosted)
                    return;

                drainPosted = true;
            }

            postDrain();
        }

        void postDrain()
        {
            // Refused once a quit has been posted: what is queued then is dropped.
            juce::MessageManager::callAsync ([this] { drain(); });
        }

        /** Message thread. Works through a bounded number of lines, then lets
            the message loop run (windows, the quit message) before going on. */
        void drain()
        {
            for (int handled = 0; handled < linesPerTurn; ++handled)
            {
                Item item;
                bool wakeReader;

                {
                    std::lock_guard<std::mutex> guard (lock);

                    if (items.empty())
                    {
                        drainPosted = false;
                        return;
                    }

                    item = std::move (items.front());
                    items.pop_front();
                    wakeReader = items.size() == maxBacklog / 2;
                }

                // The reader waits only with a full backlog; waking it once it
                // is half worked off spares a wake-up per line.
                if (wakeReader)
                    roomLeft.notify_one();

                if (item.endOfInput)
                    juce::JUCEApplicationBase::quit();
                else if (item.taken)
                    liveReplies (item.command, *item.taken);
                else
                    handler (item.command, item.arrivalTime);
            }

            postDrain();
        }

        static constexpr int linesPerTurn = 256;
        static constexpr size_t maxBacklog = 16384;

        const CommandReader::Handler handler;
        const CommandReader::LiveReplyHandler liveReplies;
        std::mutex lock;
        std::condition_variable roomLeft;
        std::deque<Item> items;
        bool drainPosted = false;
    };

    // Reader thread. Parses each line and hands it over: "midi" and "mix" to
    // the audio thread, the rest to the message thread, where every other
    // decision about a command is made.
    void readCommandsUntilEndOfInput (CommandQueue* queue, std::shared_ptr<LiveCommands> live)
    {
        // The sooner this thread runs once a line is in, the truer its stamp
        // and the sooner its note reaches the audio thread: a low real-time
        // priority where granted, else a raised one. What it runs at real-time
        // priority is short: a read, a stamp, a parse, a hand-over.
        // Named, so that tools (and the MIDI timing benchmark) can find it.
        juce::Thread::setCurrentThreadName ("Orvane reader");
        requestRealtimePriority();

        std::string line;
        bool firstLine = true;

        while (std::getline (std::cin, line))
        {
            if (std::exchange (firstLine, false))
                GuardedJson::skipByteOrderMark (line);

            // Stamped as soon as the line is in, on the clock that places MIDI:
            // a note is timed by when it came, not by when the message thread got to it.
            const auto arrivalTime = hostClockSeconds();
            auto command = GuardedJson::parseLine (line);

            // Seen here, not only once the message thread gets to it: a "load"
            // under way there gives up its wait (EndingRequest).
            const auto type = command["type"].toString();

            if (type == "quit")
                EndingRequest::request();

            if (const auto taken = live->take (command, arrivalTime))
            {
                // Once the host is ending a note or mix goes no further, nor
                // is it answered, as lines after a "quit" are not.
                if (*taken != LiveCommands::Taken::ending && ReplyId::of (command).has_value())
                    queue->pushLiveReply (std::move (command), *taken);

                continue;
            }

            queue->push (std::move (command), arrivalTime);
        }

        // End of input, or a read error.
        EndingRequest::request();
        queue->pushEndOfInput();
    }
}

namespace CommandReader
{
void start (std::shared_ptr<LiveCommands> live, Handler handler, LiveReplyHandler liveReplies)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Standard input is read by the reader thread alone; unsynchronised reads
    // from C stdio are several times faster. This changes every standard
    // stream, so it is done here, before the reader runs: nothing else has
    // started a thread that writes to them (they write from the message thread).
    std::ios::sync_with_stdio (false);

    // Never deleted: the process may end while the reader is still blocked in
    // a read, and drain messages may still refer to the queue.
    auto* queue = new CommandQueue (std::move (handler), std::move (liveReplies));
    std::thread (readCommandsUntilEndOfInput, queue, std::move (live)).detach();
}
}
