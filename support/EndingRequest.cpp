#include "support/EndingRequest.h"

#include <atomic>

namespace
{
    // Lock-free, so that a signal handler may set it.
    std::atomic<bool> endingRequested { false };
    static_assert (std::atomic<bool>::is_always_lock_free);
}

namespace EndingRequest
{
void request() noexcept
{
    endingRequested.store (true);
}

bool requested() noexcept
{
    return endingRequested.load();
}
}
