#pragma once

#include "audio/CallbackTiming.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

/**
    Records what the device plays into a 16-bit stereo WAV file.

    The audio thread hands each block's first two channels over to a queue
    (`write`), and a writer thread of the recorder's own moves them into the
    file; the audio thread never waits for the disk. A block the queue has no
    room for is dropped, and the recording is then marked failed: so is one
    that lacks time the device played (`markShort`, `cutShort`: a lost device,
    or one restarted at another rate; or, counted in total by the player's
    callback timing, more than `allowedLoss` while it ran) or whose file
    could not be written completely. The file of a failed recording still
    describes what it holds: its header is fitted to the data that reached
    the disk (WavHeaderFit).

    `writerLock` is the one lock the audio thread takes here, held by the
    message thread only for the swap of the writer.
*/
class Recorder
{
public:
    /** `timing` counts the time the device plays without the player; it
        outlives the recorder. */
    explicit Recorder (const CallbackTiming& timing) : callbackTiming (timing) {}

    /** Message thread: finishes a recording still open. */
    ~Recorder();

    /** A device start, on the message thread while no block runs: room for
        the silence that stands in for a channel the device does not have,
        and the device's block and buffering (`bufferedSamples`, its output
        latency), which `allowedLoss` allows for. A recording at another rate
        ends here, as one that lost the rest of its time (`cutShort`): its
        file's rate cannot change. */
    void prepare (double sampleRate, int blockSize, int bufferedSamples);

    /** The share of a recording's length allowed for the drift between the
        device's clock and the host's, by which the lost time is measured:
        a sound card's crystal keeps within a tenth of this. */
    static constexpr double driftAllowance = 0.0005;

    /** Pure logic: the lost time, in seconds, a recording of `seconds` may
        have in total and still be complete: a block (a device may skip one
        without us being late), what the device buffers (a burst delivers at
        most that early), and the clocks' drift. */
    static constexpr double allowedLoss (double seconds, double blockSeconds, double bufferedSeconds) noexcept
    {
        return blockSeconds + bufferedSeconds + driftAllowance * seconds;
    }

    /** Message thread: starts recording into a 16-bit stereo WAV file at the
        given rate, replacing any file at that path. Returns false, and leaves
        a running recording alone, when one runs already, the rate is not
        positive or the file cannot be opened for writing. */
    bool start (const juce::File& file, double rate);

    /** Message thread: finishes the recording, if one runs. When it returns,
        every queued block is in the file and the file is complete and closed. */
    void stop();

    /** Message thread: finishes a running recording, if one runs, as one that
        lost time: the device it recorded from has gone. The file holds what
        was played until then, and `failed` says so. */
    void cutShort();

    /** Audio thread: queues one block's first two channels for the writer
        thread; a missing channel is recorded as silence. A block the queue
        has no room for is dropped and fails the recording. */
    void write (const float* const* channelData, int numChannels, int numSamples) noexcept;

    /** Audio thread: the recording running, if any, lacks time the device played. */
    void markShort() noexcept;

    /** Message thread: whether a recording runs. */
    bool isRecording() const noexcept   { return writer != nullptr; }

    /** Message thread: whether the last recording dropped a block, lacks time
        or could not write all of its file. Cleared when the next one starts. */
    bool failed() const noexcept        { return writeFailed; }

private:
    /** The unit tests' one way in (tests/support/PlayerTestAccess.h). */
    friend struct PlayerTestAccess;

    const CallbackTiming& callbackTiming;
    double lostAtStart = 0.0;           ///< message thread: the timing's lost time when the recording started
    double startedAt = 0.0;             ///< and when, on the host clock
    double blockSeconds = 0.0;          ///< the device's block and buffering, set at its start
    double bufferedSeconds = 0.0;

    juce::File recordingFile;           ///< message thread: the running or last recording's file
    double recordingRate = 0.0;         ///< message thread: its rate
    juce::TimeSliceThread writerThread { "Orvane WAV writer" };
    juce::CriticalSection writerLock;   ///< guards `writer` between the message and audio threads
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    std::atomic<bool> writeFailed { false };

    /** Zeros standing in for a channel the device does not have, sized at device start. */
    std::vector<float> silence = std::vector<float> (512, 0.0f);

    JUCE_DECLARE_NON_COPYABLE (Recorder)
};
