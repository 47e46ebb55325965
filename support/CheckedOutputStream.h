#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/**
    Passes everything through to a file stream and raises a flag when any of
    it fails to reach the file: a write, a seek, or the last flush when the
    stream is closed.

    JUCE's file stream drops the result of writing out its buffer when it
    seeks or flushes, takes a short write (the disk filled up part-way) for a
    good one, and after a failed write still writes repeated bytes; JUCE's WAV writer notices a failed write only while it
    still has data to write. So when the stream is closed the file's size on
    disk is also compared with the furthest byte written to it: a file cut
    short by a full disk would otherwise pass for a complete one.

    Every file the host writes goes through this one check: recordings (on
    the recorder's writer thread, and on the message thread when a recording
    is finished) and state files (see CompleteFile).
*/
class CheckedOutputStream final : public juce::OutputStream
{
public:
    CheckedOutputStream (std::unique_ptr<juce::FileOutputStream> streamToUse, std::atomic<bool>& failureFlag)
        : stream (std::move (streamToUse)), failed (failureFlag) {}

    ~CheckedOutputStream() override
    {
        stream->flush();
        check (stream->getStatus().wasOk() && stream->getFile().getSize() >= furthestEnd);
    }

    void flush() override                      { stream->flush(); check (stream->getStatus().wasOk()); }
    bool setPosition (juce::int64 pos) override { return check (stream->setPosition (pos)); }
    juce::int64 getPosition() override         { return stream->getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        return noteEnd (check (stream->write (data, numBytes)));
    }

    bool writeRepeatedByte (juce::uint8 byte, size_t numTimesToRepeat) override
    {
        // Once a write has failed, JUCE's file stream refuses further writes
        // but still takes repeated bytes, which then land where the refused
        // ones should have gone: a WAV header rewritten after a full disk had
        // its padding written over its first bytes. Refused here too.
        if (! stream->getStatus().wasOk())
            return check (false);

        return noteEnd (check (stream->writeRepeatedByte (byte, numTimesToRepeat)));
    }

private:
    bool check (bool ok)
    {
        if (! ok)
            failed = true;

        return ok;
    }

    bool noteEnd (bool ok)
    {
        furthestEnd = juce::jmax (furthestEnd, stream->getPosition());
        return ok;
    }

    std::unique_ptr<juce::FileOutputStream> stream;
    std::atomic<bool>& failed;
    juce::int64 furthestEnd = 0;
};
