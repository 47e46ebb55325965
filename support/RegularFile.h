#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    Reading a file that another program could have replaced by something that
    is not a file: a FIFO (a read that waits for ever), a device such as
    /dev/zero (a read that never ends), or a sparse file of gigabytes.
*/
namespace RegularFile
{
    /** Any thread: the whole content of `file` if it is a regular file (a
        link to one counts) of at most `maxBytes` bytes; nothing otherwise, or
        when it cannot be read. The file is opened without waiting (a FIFO
        never blocks the caller), judged by what was opened (not by its name,
        which may change in between), its size checked before anything is
        read, and no more than that size is read. */
    std::optional<juce::MemoryBlock> read (const juce::File& file, juce::int64 maxBytes);
}
