#pragma once

#include <juce_core/juce_core.h>

/**
    Replacing a file only with content that reached the disk whole.
*/
namespace CompleteFile
{
    /** Any thread: writes the bytes to a hidden temporary file beside the
        target, syncs it to the disk and moves it into place only once every
        byte is known to be in it (see CheckedOutputStream); then syncs the
        folder, so that the rename too survives a power cut. Returns false, leaving the target as it
        was, when any of it could not be written: a full disk, a read-only
        folder, a file-size limit.

        JUCE's File::replaceWithData moves the temporary file into place even
        when writing it failed, so a full disk would leave a cut-off file
        where a good one was.
    */
    bool replaceWithData (const juce::File& target, const void* data, size_t size);
}
