#pragma once

#include <chrono>

/**
    The moment by which a wait must end, on the steady clock.

    The steady clock counts in 64 bits and does not wrap in the life of a
    machine. JUCE's millisecond counter is 32 bits wide and wraps after 49.7
    days of uptime: a deadline added to it just before the wrap lies below
    the present, and a wait measured against it ends at once. Any thread.
*/
class Deadline
{
public:
    using Clock = std::chrono::steady_clock;

    /** The moment `duration` after `start`. */
    Deadline (Clock::time_point start, std::chrono::milliseconds duration) noexcept
        : end (start + duration) {}

    /** The moment `duration` from now. */
    static Deadline fromNow (std::chrono::milliseconds duration) noexcept { return { Clock::now(), duration }; }

    /** True from the deadline on. */
    bool hasPassed (Clock::time_point now) const noexcept { return now >= end; }

    /** The milliseconds left at `now`, rounded up (a wait for them does not
        end short of the deadline), at most `cap`; 0 once it has passed. */
    int millisecondsLeft (Clock::time_point now, int cap) const noexcept
    {
        if (hasPassed (now))
            return 0;

        const auto left = std::chrono::ceil<std::chrono::milliseconds> (end - now).count();
        return left < cap ? (int) left : cap;
    }

private:
    Clock::time_point end;
};
