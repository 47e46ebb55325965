#include "support/RegularFile.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace RegularFile
{
#if JUCE_WINDOWS
std::optional<juce::MemoryBlock> read (const juce::File& file, juce::int64 maxBytes)
{
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;

    std::optional<juce::MemoryBlock> content;
    LARGE_INTEGER size {};

    // A pipe or a device is not a disk file.
    if (GetFileType (handle) == FILE_TYPE_DISK && GetFileSizeEx (handle, &size)
         && size.QuadPart >= 0 && size.QuadPart <= maxBytes)
    {
        juce::MemoryBlock bytes ((size_t) size.QuadPart);
        DWORD got = 0;
        size_t done = 0;

        while (done < bytes.getSize()
                && ReadFile (handle, static_cast<char*> (bytes.getData()) + done,
                             (DWORD) juce::jmin<size_t> (bytes.getSize() - done, 1 << 20), &got, nullptr)
                && got > 0)
            done += got;

        if (done == bytes.getSize())
            content = std::move (bytes);
    }

    CloseHandle (handle);
    return content;
}
#else
std::optional<juce::MemoryBlock> read (const juce::File& file, juce::int64 maxBytes)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return std::nullopt;

    std::optional<juce::MemoryBlock> content;
    struct stat info {};

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxBytes)
    {
        juce::MemoryBlock bytes ((size_t) info.st_size);
        size_t done = 0;

        while (done < bytes.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            done += (size_t) got;
        }

        // A file cut short while it was read is read as far as it went.
        bytes.setSize (done);
        content = std::move (bytes);
    }

    ::close (fd);
    return content;
}
#endif
}
