#include "audio/AudioThreadChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

// The checks exist in Debug builds on Linux only; elsewhere there is nothing to test.
#if ORVANE_AUDIO_THREAD_CHECKS

using AudioThreadChecks::ScopedPermittedLock;
using AudioThreadChecks::ScopedRealtimeSection;

TEST (AudioThreadChecks, AllocationOrAnUnnamedLockEndsTheProcess)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_DEATH ({ const ScopedRealtimeSection s; ::operator delete (::operator new (64)); },
                  "Audio thread check failed: operator new");
    EXPECT_DEATH ({ auto* p = ::operator new (64); const ScopedRealtimeSection s; ::operator delete (p); },
                  "Audio thread check failed: operator delete");

    // The C allocation functions, and a JUCE container growing through them.
    // Pointers pass through volatile so that no call can be optimised away.
    void* held = std::malloc (64);
    EXPECT_DEATH ({ const ScopedRealtimeSection s; void* volatile p = std::malloc (64); std::free (p); },
                  "Audio thread check failed: malloc");
    EXPECT_DEATH ({ const ScopedRealtimeSection s; void* volatile p = std::calloc (4, 16); std::free (p); },
                  "Audio thread check failed: calloc");
    EXPECT_DEATH ({ const ScopedRealtimeSection s; void* volatile p = std::realloc (held, 4096); std::free (p); },
                  "Audio thread check failed: realloc");
    EXPECT_DEATH ({ void* volatile p = held; const ScopedRealtimeSection s; std::free (p); },
                  "Audio thread check failed: free");
    std::free (held);

    juce::Array<int> grows;
    EXPECT_DEATH ({ const ScopedRealtimeSection s; grows.add (1); }, "Audio thread check failed: ");

    std::mutex a, b;
    EXPECT_DEATH ({ const ScopedRealtimeSection s; const std::lock_guard<std::mutex> l (a); },
                  "Audio thread check failed: a lock the design does not name");

    // A permit lets exactly one lock through.
    EXPECT_DEATH ({
                      const ScopedRealtimeSection s;
                      const ScopedPermittedLock permit;
                      const std::lock_guard<std::mutex> la (a);
                      const std::lock_guard<std::mutex> lb (b);
                  },
                  "a lock the design does not name");
}

TEST (AudioThreadChecks, PermittedLocksAndWorkOutsideASectionPass)
{
    std::mutex a;
    {
        const ScopedRealtimeSection s;
        const ScopedPermittedLock permit;
        const std::lock_guard<std::mutex> l (a);
    }

    // A permit not used inside its scope does not carry over to the next lock.
    EXPECT_DEATH ({
                      const ScopedRealtimeSection s;
                      { const ScopedPermittedLock unused; }
                      const std::lock_guard<std::mutex> l (a);
                  },
                  "a lock the design does not name");

    // Another thread is not checked while this one is in a section.
    std::atomic<bool> go { false }, done { false };
    std::thread other ([&]
    {
        while (! go)
            std::this_thread::yield();

        { const std::lock_guard<std::mutex> l (a); }
        delete new int (1);
        done = true;
    });

    {
        const ScopedRealtimeSection s;
        go = true;

        while (! done)
            std::this_thread::yield();
    }

    other.join();
}

#endif
