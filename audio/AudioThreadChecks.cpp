#include "audio/AudioThreadChecks.h"

#if ORVANE_AUDIO_THREAD_CHECKS

#include <cstdlib>
#include <cstring>
#include <new>

#include <atomic>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
    // Plain thread-locals: readable from any allocation or lock without
    // allocating or locking themselves.
    thread_local int realtimeDepth = 0;
    thread_local int permittedLocks = 0;

    [[noreturn]] void fail (const char* what) noexcept
    {
        realtimeDepth = 0; // nothing below may come back here

        // write(2) rather than a stream: it neither allocates nor locks.
        const char prefix[] = "Audio thread check failed: ";
        [[maybe_unused]] auto a = ::write (STDERR_FILENO, prefix, sizeof (prefix) - 1);
        [[maybe_unused]] auto b = ::write (STDERR_FILENO, what, std::strlen (what));
        [[maybe_unused]] auto c = ::write (STDERR_FILENO, "\n", 1);
        std::abort();
    }

    using LockFunction = int (*) (pthread_mutex_t*);

    // The C library's lock, which the replacement below forwards to. Looked up on
    // first use without a lock of its own: two threads at worst both look it up.
    LockFunction libraryLock() noexcept
    {
        static std::atomic<LockFunction> function { nullptr };
        auto f = function.load (std::memory_order_relaxed);

        if (f == nullptr)
        {
            f = reinterpret_cast<LockFunction> (::dlsym (RTLD_NEXT, "pthread_mutex_lock"));
            function.store (f, std::memory_order_relaxed);
        }

        return f;
    }

    void checkMemoryOperation (const char* what) noexcept
    {
        if (realtimeDepth > 0)
            fail (what);
    }
}

namespace AudioThreadChecks
{
    ScopedRealtimeSection::ScopedRealtimeSection() noexcept  { ++realtimeDepth; }
    ScopedRealtimeSection::~ScopedRealtimeSection() noexcept { --realtimeDepth; }

    ScopedPermittedLock::ScopedPermittedLock() noexcept  { ++permittedLocks; }
    ScopedPermittedLock::~ScopedPermittedLock() noexcept { permittedLocks = 0; }
}

// The replaceable global allocation functions. The array, nothrow and sized
// forms of the standard library all come through these two.
void* operator new (std::size_t size)
{
    checkMemoryOperation ("operator new in a real-time section");

    if (auto* p = std::malloc (size != 0 ? size : 1))
        return p;

    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    if (p != nullptr)
        checkMemoryOperation ("operator delete in a real-time section");

    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    operator delete (p);
}

// The C allocation functions, which JUCE's containers (HeapBlock, Array,
// MidiBuffer) use directly. glibc lets a program replace them; these forward
// to glibc's own allocator, so memory from either side may be freed by the other.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void  __libc_free (void*);

    void* malloc (std::size_t size) noexcept
    {
        checkMemoryOperation ("malloc in a real-time section");
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        checkMemoryOperation ("calloc in a real-time section");
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        checkMemoryOperation ("realloc in a real-time section");
        return __libc_realloc (p, size);
    }

    void free (void* p) noexcept
    {
        if (p != nullptr)
            checkMemoryOperation ("free in a real-time section");

        __libc_free (p);
    }
}

// Every pthread mutex the program locks through its own calls, std::mutex and
// JUCE's CriticalSection included.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    if (realtimeDepth > 0)
    {
        if (permittedLocks == 0)
            fail ("a lock the design does not name, in a real-time section");

        --permittedLocks;
    }

    return libraryLock() (mutex);
}

#endif
