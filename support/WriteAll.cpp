#include "support/WriteAll.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace WriteAll
{
bool toDescriptor (int fd, const char* data, size_t size, size_t largestPiece, BeforeWrite beforeWrite) noexcept
{
    while (size > 0)
    {
        if (beforeWrite != nullptr && ! beforeWrite (fd))
            return false;

        const auto piece = std::min (size, largestPiece);

       #if JUCE_WINDOWS
        const auto written = (long long) ::_write (fd, data, (unsigned int) std::min (piece, (size_t) 0x7fffffff));
       #else
        const auto written = (long long) ::write (fd, data, piece);
       #endif

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false; // the reader has gone, or the descriptor failed

        data += written;
        size -= (size_t) written;
    }

    return true;
}
}
