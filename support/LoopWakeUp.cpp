#include "support/LoopWakeUp.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <unistd.h>
#endif

// Message thread.
LoopWakeUp::LoopWakeUp (std::function<void()> onWake) : callback (std::move (onWake))
{
   #if JUCE_LINUX || JUCE_BSD
    int fds[2];

    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = fds[0];
    writeEnd = fds[1];

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
    {
        char drained[64];
        while (::read (fd, drained, sizeof (drained)) > 0) {}

        callback();
    });
   #endif
}

// Message thread.
LoopWakeUp::~LoopWakeUp()
{
   #if JUCE_LINUX || JUCE_BSD
    if (readEnd < 0)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
   #endif
}

// Any thread; async-signal-safe on Linux.
void LoopWakeUp::wake() const noexcept
{
   #if JUCE_LINUX || JUCE_BSD
    if (writeEnd < 0)
        return;

    const auto savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);  // a full pipe has a wake waiting already
    errno = savedErrno;
   #endif
}

bool LoopWakeUp::isReady() const noexcept
{
   #if JUCE_LINUX || JUCE_BSD
    return writeEnd >= 0;
   #else
    return false;
   #endif
}
