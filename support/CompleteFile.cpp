#include "support/CompleteFile.h"

#include "support/CheckedOutputStream.h"

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
    /** Makes a rename in the folder reach the disk: the folder is synced like
        a file (a file system that cannot sync a folder has nothing to sync).
        Windows has no such call; NTFS journals the rename itself. */
    void syncFolder ([[maybe_unused]] const juce::File& folder)
    {
       #if ! JUCE_WINDOWS
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
       #endif
    }
}

namespace CompleteFile
{
bool replaceWithData (const juce::File& target, const void* data, size_t size)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    std::atomic<bool> failed { false };

    {
        auto file = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (! file->openedOk())
            return false;

        CheckedOutputStream stream (std::move (file), failed);
        stream.write (data, size);
    }   // closing it flushes to the disk (JUCE's flush is fsync, FlushFileBuffers on
        // Windows) and compares the size on disk with what was written

    // The content is on the disk before the rename can be: a power cut in
    // between leaves the earlier file, never an empty one.
    if (failed || ! temporary.overwriteTargetFileWithTemporary())
        return false;

    syncFolder (target.getParentDirectory());
    return true;
}
}
