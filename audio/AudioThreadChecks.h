#pragma once

#include <juce_core/juce_core.h>

/**
    Checks, in Debug builds on Linux, that the host's own work on the audio
    thread neither allocates nor takes a lock the design does not name.

    The checked section is the part of the block callback that is ours: the mix
    stage and the hand-over to the recorder, after the plugin has rendered. The
    render itself is left out: a third-party plugin may allocate in its
    processBlock, and around it the player tries its hand-over lock and takes
    the plugin's callback lock and the MIDI collector's, which the design names.

    Inside a section, any operator new or delete on that thread, any malloc,
    calloc, realloc or free, and any pthread_mutex_lock that was not permitted
    just before it, ends the process with a line on stderr naming what
    happened. Release builds compile all of this to nothing.
*/
#if JUCE_DEBUG && JUCE_LINUX
 #define ORVANE_AUDIO_THREAD_CHECKS 1
#else
 #define ORVANE_AUDIO_THREAD_CHECKS 0
#endif

namespace AudioThreadChecks
{
   #if ORVANE_AUDIO_THREAD_CHECKS
    /** Audio thread: marks the calling thread as running real-time work while it exists. */
    class ScopedRealtimeSection
    {
    public:
        ScopedRealtimeSection() noexcept;
        ~ScopedRealtimeSection() noexcept;

        JUCE_DECLARE_NON_COPYABLE (ScopedRealtimeSection)
    };

    /** Audio thread: lets exactly the next lock taken on this thread through, for
        a lock the design names. Declare it on the line before that lock.
    */
    class ScopedPermittedLock
    {
    public:
        ScopedPermittedLock() noexcept;
        ~ScopedPermittedLock() noexcept;

        JUCE_DECLARE_NON_COPYABLE (ScopedPermittedLock)
    };
   #else
    struct ScopedRealtimeSection { ScopedRealtimeSection() noexcept {} };
    struct ScopedPermittedLock   { ScopedPermittedLock() noexcept {} };
   #endif
}
