// Records through the player's real device callbacks and reads the WAV back.

#include "CallbackPatterns.h"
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

namespace
{
    using callbackpatterns::Block;
    using callbackpatterns::makePattern;

    /** Wine's shared-mode device: for a second and a half after its start it
        asks at two thirds of its pace, then hands blocks of 480 over in
        bursts of one to four. */
    callbackpatterns::Pattern wineLikeDevice (double seconds, unsigned seed)
    {
        constexpr int block = 480;
        const auto startUp = (std::int64_t) (1.5 * callbackpatterns::rate / 1.5);
        std::vector<int> burstLate;
        std::mt19937 random (seed);

        while (burstLate.size() < (size_t) (seconds * callbackpatterns::rate / block) + 8)
        {
            const auto size = 1 + (int) (random() % 4);
            for (int i = size - 1; i >= 0; --i)
                burstLate.push_back (i * block); // each starts when the burst's last does
        }

        return makePattern ("Wine-like", block, seconds, seed, [=] (int k, std::int64_t m)
        {
            const auto slowStart = (int) (std::min (m, startUp) / 2);
            return Block { block, slowStart + burstLate[(size_t) k] };
        });
    }

    struct TimingCase
    {
        const char* name;
        std::vector<callbackpatterns::Pattern> starts;  ///< one pattern per device start, 2 s apart
        bool lostTime;
    };

    /** Waits (10 s at most) until the file holds at least `frames` stereo
        16-bit frames after its header. */
    void waitUntilWritten (RecordingRig& rig, std::int64_t frames)
    {
        const auto bytes = 44 + 4 * frames;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

        while (rig.file.getFile().getSize() < bytes && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::Thread::sleep (1);
    }

    /** Records each pattern in turn, with a device restart at the same rate
        between two; returns whether the recording failed. */
    bool recordPatterns (const std::vector<callbackpatterns::Pattern>& starts)
    {
        RecordingRig rig;
        EXPECT_TRUE (rig.player.recorder().start (rig.file.getFile(), testRate));
        auto offset = 0.0;
        std::int64_t framesGiven = 0, framesWaitedFor = 0;

        for (size_t s = 0; s < starts.size(); ++s)
        {
            if (s > 0)
            {
                rig.player.audioDeviceStopped();
                rig.player.audioDeviceAboutToStart (&rig.device);
                offset = rig.lastCallbackTime + 2.0 - starts[s].callbacks.front().time;
            }

            for (const auto& callback : starts[s].callbacks)
            {
                rig.runBlockAt (callback.time + offset, callback.length);
                framesGiven += callback.length;

                // Seconds of blocks arrive here in a moment, faster than a
                // device gives them: the writer is let catch up now and then,
                // so that only the timing can fail the recording, not a full
                // queue on a machine that gives the writer little time.
                if (framesGiven - framesWaitedFor >= (std::int64_t) testRate)
                {
                    framesWaitedFor = framesGiven;
                    waitUntilWritten (rig, framesGiven - (std::int64_t) testRate);
                }
            }
        }

        rig.player.recorder().stop();
        return rig.player.recorder().failed();
    }
}

TEST (Recorder, LostTimeIsCountedInTotalAndBurstsOrLateWakeUpsAreNotLost)
{
    constexpr double seconds = 20.0;
    const auto steady = [] (int, std::int64_t) { return Block { testBlock }; };
    const auto halfway = (int) (seconds * testRate / testBlock / 2);
    std::mt19937 busy (11);

    const TimingCase cases[] = {
        { "steady", { makePattern ("", testBlock, seconds, 1, steady) }, false },
        { "bursts of 4 x 128", { makePattern ("", 128, seconds, 2, [] (int, std::int64_t m) { return Block { 128, 384 - (int) (m % 512) }; }) }, false },
        { "alternating 480 / 96", { makePattern ("", 480, seconds, 3, [] (int k, std::int64_t) { return Block { k % 2 == 0 ? 480 : 96 }; }) }, false },
        { "a busy machine: every block up to three late", { makePattern ("", testBlock, seconds, 4, [&busy] (int, std::int64_t)
              { return Block { testBlock, (int) (busy() % (3 * testBlock)) }; }) }, false },
        { "Wine-like: a slow start, then bursts", { wineLikeDevice (seconds, 5) }, false },
        { "one block skipped", { makePattern ("", testBlock, seconds, 6, [halfway] (int k, std::int64_t)
              { return Block { testBlock, 0, k == halfway ? testBlock : 0 }; }) }, false },
        { "a restart at the same rate, Wine-like", { wineLikeDevice (8.0, 7), wineLikeDevice (8.0, 8) }, false },
        { "four blocks skipped at once", { makePattern ("", testBlock, seconds, 9, [halfway] (int k, std::int64_t)
              { return Block { testBlock, 0, k == halfway ? 4 * testBlock : 0 }; }) }, true },
        { "a block skipped in every 40", { makePattern ("", testBlock, seconds, 10, [] (int k, std::int64_t)
              { return Block { testBlock, 0, k % 40 == 39 ? testBlock : 0 }; }) }, true },
        { "skips across a restart", { makePattern ("", testBlock, 8.0, 12, [] (int k, std::int64_t)
                                          { return Block { testBlock, 0, k % 40 == 39 ? testBlock : 0 }; }),
                                      wineLikeDevice (8.0, 13) }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (recordPatterns (c.starts), c.lostTime);
    }
}
