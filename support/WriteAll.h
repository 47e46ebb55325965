#pragma once

#include <cstddef>

/**
    Writing every byte of a buffer to a file descriptor, as far as the
    descriptor takes them.
*/
namespace WriteAll
{
    /** Called before each write; false gives up (the rest is not written). */
    using BeforeWrite = bool (*) (int fd);

    /** Any thread: writes `size` bytes to `fd`, going on after a short write
        and after an interrupted one, in pieces of at most `largestPiece` bytes
        (a pipe that polls writable takes PIPE_BUF bytes without blocking).
        Stops at the first error or closed reader, or when `beforeWrite`
        refuses. Returns whether every byte was written. */
    bool toDescriptor (int fd, const char* data, size_t size,
                       size_t largestPiece = (size_t) -1, BeforeWrite beforeWrite = nullptr) noexcept;
}
