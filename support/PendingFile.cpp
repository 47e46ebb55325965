#include "support/PendingFile.h"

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

    juce::File temporaryBeside (const juce::File& target)
    {
        auto& random = juce::Random::getSystemRandom();

        for (;;)
        {
            const auto candidate = target.getSiblingFile ("." + target.getFileName() + ".partial-"
                                                          + juce::String::toHexString (random.nextInt()));
            if (! candidate.exists())
                return candidate;
        }
    }
}

bool PendingFile::moveIntoPlace() const
{
    // A rename over the target (ReplaceFile on Windows, where a virus
    // scanner may hold a fresh file for a moment: tried a few times).
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (temporary.replaceFileIn (target))
            return true;

        juce::Thread::sleep (100);
    }

    return false;
}

PendingFile::PendingFile (const juce::File& targetFile)
    : target (targetFile), temporary (temporaryBeside (targetFile))
{
    auto file = std::make_unique<juce::FileOutputStream> (temporary);

    // JUCE's file stream opens an existing file at its end; this one is new.
    if (file->openedOk())
        stream = std::make_unique<CheckedOutputStream> (std::move (file), failed);
}

PendingFile::~PendingFile()
{
    stream.reset();

    if (! committed)
        temporary.deleteFile();
}

bool PendingFile::commit()
{
    // Closing the stream flushes to the disk (JUCE's flush is fsync,
    // FlushFileBuffers on Windows) and compares the size on disk with what
    // was written. The content is on the disk before the rename can be: a
    // power cut in between leaves the earlier file, never an empty one.
    stream.reset();

    if (failed || ! temporary.existsAsFile() || ! moveIntoPlace())
    {
        temporary.deleteFile();
        return false;
    }

    committed = true;
    syncFolder (target.getParentDirectory());
    return true;
}
