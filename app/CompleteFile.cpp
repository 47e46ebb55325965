#include "app/CompleteFile.h"

#include "app/CheckedOutputStream.h"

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
    }   // closing it flushes and compares the size on disk with what was written

    return ! failed && temporary.overwriteTargetFileWithTemporary();
}
}
