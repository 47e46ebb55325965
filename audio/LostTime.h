#pragma once

#include <algorithm>

/**
    Whether a device went on playing without the host between two blocks: the
    block starting at `now` (seconds on the host clock) came later after the
    one that started at `previousStart` and lasted `previousSeconds` than any
    device's buffering covers. A recording made across such a gap lacks time
    the device played, and says so.

    Half a second is far beyond the jitter of a working device (a few blocks
    at most) and of a busy machine's scheduling, so a recording is not called
    short for either. Pure logic; any thread.
*/
namespace LostTime
{
    constexpr double tolerance = 0.5;   ///< seconds

    constexpr bool between (double previousStart, double previousSeconds, double now) noexcept
    {
        return previousStart > 0.0 && now - previousStart > previousSeconds + tolerance;
    }
}
