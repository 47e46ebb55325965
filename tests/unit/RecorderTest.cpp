// Records through the player's real device callbacks and reads the WAV back.

#include "FileSizeLimit.h"
#include "PlayerTestAccess.h"
#include "PlayerRig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace playerrig;

namespace
{
    struct Wav
    {
        int channels = 0, bits = 0;
        double rate = 0;
        juce::int64 frames = 0;
        juce::AudioBuffer<float> audio;
    };

    Wav readWav (const juce::File& file)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        Wav wav;

        if (reader != nullptr)
        {
            wav.channels = (int) reader->numChannels;
            wav.bits = (int) reader->bitsPerSample;
            wav.rate = reader->sampleRate;
            wav.frames = reader->lengthInSamples;
            wav.audio.setSize (wav.channels, (int) wav.frames);
            reader->read (&wav.audio, 0, (int) wav.frames, 0, true, true);
        }

        return wav;
    }

    /** The sizes a WAV file's header gives, found chunk by chunk as any reader does. */
    struct WavSizes
    {
        juce::int64 riff = -1, dataStart = -1, data = -1;
    };

    WavSizes readWavSizes (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* b = static_cast<const char*> (bytes.getData());
        const auto word = [b] (size_t at) { return (juce::int64) juce::ByteOrder::littleEndianInt (b + at); };

        WavSizes sizes;
        if (bytes.getSize() < 12 || std::memcmp (b, "RIFF", 4) != 0)
            return sizes;

        sizes.riff = word (4);

        for (size_t pos = 12; pos + 8 <= bytes.getSize(); pos += 8 + (size_t) word (pos + 4))
            if (std::memcmp (b + pos, "data", 4) == 0)
            {
                sizes.dataStart = (juce::int64) pos + 8;
                sizes.data = word (pos + 4);
                break;
            }

        return sizes;
    }

    /** Holds the thread that calls it until released, as a write that hangs on a full disk would. */
    struct StallingClient : juce::TimeSliceClient
    {
        int useTimeSlice() override
        {
            entered.signal();
            release.wait (-1);
            return -1; // done: not called again
        }

        juce::WaitableEvent entered, release;
    };

    struct RecordingRig : Rig
    {
        explicit RecordingRig (int outputs = 2) : Rig (outputs) {}

        /** Runs blocks and keeps a copy of what the device was given. */
        void play (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                runBlock();
                for (size_t c = 0; c < buffers.size(); ++c)
                    played[c].insert (played[c].end(), buffers[c].begin(), buffers[c].end());
            }
        }

        juce::TemporaryFile file { ".wav" };
        std::vector<std::vector<float>> played = std::vector<std::vector<float>> (buffers.size());
    };
}

TEST (Recorder, RecordsWhatTheDevicePlaysAfterTheMixStage)
{
    RecordingRig rig;
    setMix (rig.player, R"({"volume":0.5,"pan":0.5})");
    ASSERT_TRUE (rig.player.recorder().start (rig.file.getFile(), testRate));
    rig.play (40);
    rig.player.recorder().stop();

    const auto wav = readWav (rig.file.getFile());
    ASSERT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.bits, 16);
    EXPECT_EQ (wav.rate, testRate);
    ASSERT_EQ (wav.frames, 40 * testBlock);

    float largest[2] {};
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < (int) wav.frames; ++k)
        {
            ASSERT_NEAR (wav.audio.getSample (c, k), rig.played[(size_t) c][(size_t) k], 1.0 / 32768) << c << " " << k;
            largest[c] = std::max (largest[c], std::abs (wav.audio.getSample (c, k)));
        }

    // Pan 0.5 halves the left channel: the recording is after balance and volume.
    EXPECT_NEAR (largest[0] / largest[1], 0.5, 0.01);
    EXPECT_FALSE (rig.player.recorder().failed());
}

TEST (Recorder, AMissingChannelIsRecordedAsSilence)
{
    RecordingRig rig (1);
    ASSERT_TRUE (rig.player.recorder().start (rig.file.getFile(), testRate));
    rig.play (5);
    rig.player.recorder().stop();

    const auto wav = readWav (rig.file.getFile());
    ASSERT_EQ (wav.channels, 2);
    ASSERT_EQ (wav.frames, 5 * testBlock);
    EXPECT_GT (wav.audio.getMagnitude (0, 0, (int) wav.frames), 0.1f);
    EXPECT_EQ (wav.audio.getMagnitude (1, 0, (int) wav.frames), 0.0f);
}

TEST (Recorder, ASecondStartIsRefusedAndTheFirstRecordingGoesOn)
{
    RecordingRig rig;
    juce::TemporaryFile other (".wav");
    ASSERT_TRUE (rig.player.recorder().start (rig.file.getFile(), testRate));
    rig.play (3);
    EXPECT_FALSE (rig.player.recorder().start (other.getFile(), testRate));
    rig.play (3);
    rig.player.recorder().stop();

    EXPECT_EQ (readWav (rig.file.getFile()).frames, 6 * testBlock);
    EXPECT_FALSE (other.getFile().exists());
}

TEST (Recorder, BlocksTheQueueCannotTakeAreDroppedAndReported)
{
    RecordingRig rig;
    ASSERT_TRUE (rig.player.recorder().start (rig.file.getFile(), testRate));

    // A stalled disk: the writer thread runs but is held inside another client,
    // so nothing leaves the queue of 131072 frames, and of 300 blocks of 512
    // only the first 255 fit (the queue keeps one slot free).
    StallingClient stall;
    PlayerTestAccess::writerThread (rig.player.recorder()).addTimeSliceClient (&stall);
    ASSERT_TRUE (stall.entered.wait (5000));

    rig.play (300);
    EXPECT_TRUE (rig.player.recorder().failed());

    stall.release.signal();
    PlayerTestAccess::writerThread (rig.player.recorder()).removeTimeSliceClient (&stall);
    rig.player.recorder().stop();
    EXPECT_TRUE (rig.player.recorder().failed()); // kept after the stop
    EXPECT_EQ (readWav (rig.file.getFile()).frames, 255 * testBlock);

    ASSERT_TRUE (rig.player.recorder().start (rig.file.getFile(), testRate));
    EXPECT_FALSE (rig.player.recorder().failed()); // until the next recording starts
    rig.player.recorder().stop();
}

TEST (Recorder, ReplacesAnExistingFileAndCreatesMissingFolders)
{
    RecordingRig rig;
    ASSERT_TRUE (rig.file.getFile().replaceWithData (std::vector<char> (1 << 20, 'x').data(), 1 << 20));
    ASSERT_TRUE (rig.player.recorder().start (rig.file.getFile(), testRate));
    rig.play (2);
    rig.player.recorder().stop();

    EXPECT_EQ (readWav (rig.file.getFile()).frames, 2 * testBlock);
    EXPECT_LT (rig.file.getFile().getSize(), 2 * testBlock * 4 + 512); // two blocks of 16-bit stereo and a header

    juce::TemporaryFile folder;
    const auto nested = folder.getFile().getChildFile ("a/b/take.wav");
    ASSERT_TRUE (rig.player.recorder().start (nested, 44100.0));
    rig.play (1);
    rig.player.recorder().stop();
    EXPECT_EQ (readWav (nested).rate, 44100.0);
    folder.getFile().deleteRecursively();
}

TEST (Recorder, StoppingWithoutARecordingChangesNothing)
{
    RecordingRig rig;
    rig.player.recorder().stop();
    rig.player.recorder().stop();
    EXPECT_FALSE (rig.player.recorder().failed());
    EXPECT_FALSE (PlayerTestAccess::writerThread (rig.player.recorder()).isThreadRunning());
}

TEST (Recorder, ADeviceRestartAtTheSameRateLosesNothingAndAtAnotherEndsTheRecording)
{
    struct Case { const char* name; double newRate; bool goesOn; };

    for (const auto& c : { Case { "same rate, 2 s to prepare the plugin", testRate, true },
                           Case { "another rate", 44100.0, false } })
    {
        SCOPED_TRACE (c.name);
        RecordingRig rig;
        ASSERT_TRUE (rig.player.recorder().start (rig.file.getFile(), testRate));
        rig.play (20);

        // The device stops, and starts again two seconds later (a plugin slow to prepare).
        TestDevice restarted (c.newRate, 2);
        rig.player.audioDeviceStopped();
        rig.player.audioDeviceAboutToStart (&restarted);
        rig.deviceTime += 2.0;
        rig.play (20);

        EXPECT_EQ (rig.player.recorder().isRecording(), c.goesOn);
        rig.player.recorder().stop();
        EXPECT_EQ (rig.player.recorder().failed(), ! c.goesOn);

        // Once restarted at another rate, the rest could only play at the wrong speed.
        const auto wav = readWav (rig.file.getFile());
        EXPECT_EQ (wav.rate, testRate);
        EXPECT_EQ (wav.frames, (c.goesOn ? 40 : 20) * testBlock);
    }
}

TEST (Recorder, AFullDiskLeavesAHeaderThatDescribesTheFile)
{
    RecordingRig rig;
    ASSERT_TRUE (rig.player.recorder().start (rig.file.getFile(), testRate));

    {
        // 100 blocks of 2048 bytes do not fit in 100000.
        FileSizeLimit disk (100000);
        rig.play (100);
        rig.player.recorder().stop();
    }

    EXPECT_TRUE (rig.player.recorder().failed());

    const auto length = rig.file.getFile().getSize();
    const auto sizes = readWavSizes (rig.file.getFile());
    ASSERT_GT (sizes.dataStart, 0);
    EXPECT_EQ (sizes.riff, length - 8);
    EXPECT_EQ (sizes.data, length - sizes.dataStart);
    EXPECT_EQ (sizes.data % 4, 0);

    // What the file holds is what was played, up to where the disk filled.
    const auto wav = readWav (rig.file.getFile());
    ASSERT_EQ (wav.frames, sizes.data / 4);
    ASSERT_GT (wav.frames, 20 * testBlock);
    for (int k = 0; k < (int) wav.frames; k += 97)
        ASSERT_NEAR (wav.audio.getSample (0, k), rig.played[0][(size_t) k], 1.0 / 32768) << k;
}
