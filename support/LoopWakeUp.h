#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/**
    A way to have the message loop run a function on a later turn, asked for
    from anywhere, a signal handler included.

    On Linux, JUCE's message loop works in turns: it polls its descriptors,
    then calls the callback of every one that was ready, and a message posted
    during a turn is handled within that same turn. A self-pipe registered with
    the loop is found ready only at the start of a later turn, and writing one
    byte to it is async-signal-safe. Elsewhere there is no such loop: it is
    never ready, and its callers do without (isReady).

    Create and destroy on the message thread, once the message manager
    exists: destroying it takes its descriptor out of the loop.
*/
class LoopWakeUp
{
public:
    /** Message thread: `onWake` runs on the message thread, once per turn in
        which one or more wakes were found, never inside `wake` itself. */
    explicit LoopWakeUp (std::function<void()> onWake);

    /** Message thread, outside `onWake`. */
    ~LoopWakeUp();

    /** Any thread, and async-signal-safe on Linux: asks for a call of `onWake`. */
    void wake() const noexcept;

    /** Whether it could be set up: on Linux, unless the process is out of
        descriptors; never elsewhere. */
    bool isReady() const noexcept;

private:
    std::function<void()> callback;
    int readEnd = -1, writeEnd = -1;

    JUCE_DECLARE_NON_COPYABLE (LoopWakeUp)
};
