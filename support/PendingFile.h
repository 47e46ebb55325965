#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/**
    A file written under a temporary name beside its target and moved into
    place only once all of it is known to be on the disk: until then, the
    target is as it was (absent, or the earlier file), whatever happens to the
    process.

    The temporary file is hidden and named after the target, so that one left
    behind by a process that was killed outright is easily told for what it
    is: `.<target name>.partial-<random>` in the target's folder. A pending
    file that is not committed is removed when it goes.

    One thread at a time.
*/
class PendingFile
{
public:
    /** Opens the temporary file beside `target`, creating nothing else (the
        folder must exist). `isOpen` says whether that worked. */
    explicit PendingFile (const juce::File& target);

    /** Removes the temporary file unless it was committed. */
    ~PendingFile();

    bool isOpen() const noexcept                    { return stream != nullptr; }

    /** Where the bytes go until commit: every write, seek and the last flush
        is checked (CheckedOutputStream). Null when the file could not be opened. */
    juce::OutputStream* output() noexcept           { return stream.get(); }

    /** Hands the stream to a writer that closes it itself (a WAV writer):
        commit then only moves the file into place. */
    std::unique_ptr<juce::OutputStream> releaseOutput() noexcept     { return std::move (stream); }

    /** The temporary file's full path, as the system takes it (for a signal
        handler that must remove it without allocating). */
    const juce::File& temporaryFile() const noexcept { return temporary; }

    /** Whether any write to the temporary file has failed so far. */
    bool hasFailed() const noexcept                 { return failed; }

    /** Closes the stream if it is still ours (syncing it to the disk), and
        unless anything failed moves the file into place, then syncs the folder,
        so that the rename too survives a power cut. Returns false, removing
        the temporary file and leaving the target as it was, on any failure. */
    bool commit();

private:
    bool moveIntoPlace() const;

    juce::File target, temporary;
    std::atomic<bool> failed { false };
    std::unique_ptr<juce::OutputStream> stream;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};
