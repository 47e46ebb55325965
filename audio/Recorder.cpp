#include "audio/Recorder.h"

#include "audio/AudioThreadChecks.h"
#include "audio/RecordingFormat.h"
#include "audio/WavHeaderFit.h"
#include "support/CheckedOutputStream.h"
#include "support/HostClock.h"

#include <juce_events/juce_events.h>

namespace
{
    constexpr int streamBufferBytes = 32768;
    constexpr int queueFrames = 131072;          // about 2.7 s at 48 kHz of disk stall absorbed
    constexpr int stopTimeoutMs = 5000;

    // How often, in seconds of recording, the WAV header is brought up to
    // date with what is in the file: a host killed mid-recording then leaves
    // a file that readers open, missing at most this much of its end.
    constexpr double headerUpdateSeconds = 0.5;
}

Recorder::~Recorder()
{
    // The writer's stream reports a failed last write to `writeFailed`,
    // which must outlive it.
    stop();
}

// Message thread, no block running.
void Recorder::prepare (double sampleRate, int blockSize, int bufferedSamples)
{
    // The audio thread never allocates.
    silence.assign ((size_t) std::max (blockSize, 512), 0.0f);

    if (sampleRate > 0.0)
    {
        blockSeconds = std::max (blockSize, 0) / sampleRate;
        bufferedSeconds = std::max (bufferedSamples, 0) / sampleRate;
    }

    if (writer != nullptr && sampleRate != recordingRate)
        cutShort();
}

// Message thread.
bool Recorder::start (const juce::File& file, double rate)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only this thread changes `writer`, so reading it needs no lock. A rate
    // of 0 (a device that is gone) would give a file no player can read.
    if (writer != nullptr || ! (rate > 0.0))
        return false;

    file.getParentDirectory().createDirectory();

    auto fileStream = file.createOutputStream (streamBufferBytes);

    if (fileStream == nullptr)
        return false;

    // A JUCE file stream opens an existing file at its end: start again from nothing.
    fileStream->setPosition (0);
    fileStream->truncate();

    std::unique_ptr<juce::OutputStream> stream (new CheckedOutputStream (std::move (fileStream), writeFailed));

    auto wavWriter = RecordingFormat::createWriter (stream, rate);

    if (wavWriter == nullptr)
        return false; // the stream is still ours and closes here, leaving an empty file

    writerThread.startThread();
    writeFailed = false;
    recordingFile = file;
    recordingRate = rate;
    lostAtStart = callbackTiming.lostSeconds();
    startedAt = hostClockSeconds();

    // Built before taking the lock (it allocates the queue), so the audio
    // thread only ever waits for a pointer swap.
    auto threadedWriter = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (wavWriter.release(), writerThread, queueFrames);

    // On the writer thread JUCE's WAV writer then rewrites its header and
    // seeks back, which also hands the stream's buffer to the system.
    threadedWriter->setFlushInterval (juce::jmax (1, juce::roundToInt (rate * headerUpdateSeconds)));

    const juce::ScopedLock sl (writerLock);
    writer = std::move (threadedWriter);
    return true;
}

// Message thread.
void Recorder::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD

    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> finishing;

    {
        const juce::ScopedLock sl (writerLock);
        std::swap (finishing, writer);
    }

    // Outside the lock: draining the queue and completing the header is disk
    // work the audio thread must never wait for.
    const auto wasRecording = finishing != nullptr;
    finishing.reset();
    writerThread.stopThread (stopTimeoutMs);

    // Many short skips add up to a recording that no longer keeps time with
    // what was played, though none of them was long enough to count at once.
    if (wasRecording)
    {
        const auto lostSeconds = callbackTiming.lostSeconds() - lostAtStart;

        if (lostSeconds > allowedLoss (hostClockSeconds() - startedAt, blockSeconds, bufferedSeconds))
            writeFailed = true;
    }

    // A write that failed (a full disk) leaves a header that counts data the
    // file does not hold: it is made to describe what is there.
    if (wasRecording && writeFailed)
        fitWavHeaderToFile (recordingFile);
}

// Message thread.
void Recorder::cutShort()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (writer == nullptr)
        return;

    stop();
    writeFailed = true;
}

// Audio thread.
void Recorder::write (const float* const* channelData, int numChannels, int numSamples) noexcept
{
    const AudioThreadChecks::ScopedPermittedLock writerLockIsTheDesigns;
    const juce::ScopedLock sl (writerLock);

    if (writer == nullptr || numSamples <= 0)
        return;

    const auto channelOrNull = [&] (int c) { return c < numChannels ? channelData[c] : nullptr; };

    // A channel the device does not have is recorded as silence, taken from a
    // buffer prepared at device start, in pieces if a block is longer than it.
    const auto silenceLength = (int) silence.size();

    for (int done = 0; done < numSamples;)
    {
        const auto left = channelOrNull (0), right = channelOrNull (1);
        const auto count = (left != nullptr && right != nullptr) ? numSamples - done
                                                                 : std::min (numSamples - done, silenceLength);

        const float* pair[] = { left  != nullptr ? left + done  : silence.data(),
                                right != nullptr ? right + done : silence.data() };

        // The threaded writer wakes its thread through a WaitableEvent, whose
        // mutex is held only to set a flag: the one other lock of this path.
        const AudioThreadChecks::ScopedPermittedLock writerWakeUp;

        if (! writer->write (pair, count))
            writeFailed = true;

        done += count;
    }
}

// Audio thread.
void Recorder::markShort() noexcept
{
    const AudioThreadChecks::ScopedPermittedLock writerLockIsTheDesigns;
    const juce::ScopedLock sl (writerLock);

    if (writer != nullptr)
        writeFailed = true;
}
