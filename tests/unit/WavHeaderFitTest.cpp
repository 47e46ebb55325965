// A WAV file cut short by a full disk gets a header that describes what it
// holds, without taking a byte of new room on that disk.

#include "audio/WavHeaderFit.h"
#include "FileSizeLimit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    struct Case
    {
        const char* name;
        int channels, bits;
        int keptBytes;            // of the data chunk, as the disk took them
        juce::int64 expectedData; // what the fitted data chunk holds
    };

    /** Writes `frames` frames and returns where the data chunk's bytes start. */
    juce::int64 writeWav (const juce::File& file, int channels, int bits, int frames)
    {
        juce::AudioBuffer<float> audio (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < frames; ++k)
                audio.setSample (c, k, 0.5f * std::sin (0.01f * (float) k));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(),
                                                                              48000.0, (unsigned) channels, bits, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        writer.reset();

        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* b = static_cast<const char*> (bytes.getData());

        for (size_t pos = 12; pos + 8 <= bytes.getSize();
             pos += 8 + juce::ByteOrder::littleEndianInt (b + pos + 4) + (juce::ByteOrder::littleEndianInt (b + pos + 4) & 1))
            if (std::memcmp (b + pos, "data", 4) == 0)
                return (juce::int64) pos + 8;

        return -1;
    }
}

TEST (WavHeaderFit, AFileCutShortIsDescribedWithoutGrowing)
{
    const Case cases[] = {
        { "whole frames",                        2, 16, 4000, 4000 },
        { "a part of a frame after them",        2, 16, 4002, 4000 },
        // 3-byte frames: odd data needs a pad byte after it.
        { "odd data, a byte after it",           1, 24, 3004, 3003 },
        { "odd data ending the file",            1, 24, 3003, 3000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TemporaryFile temporary (".wav");
        const auto& file = temporary.getFile();

        // The header counts more frames than are left after the cut.
        const auto dataStart = writeWav (file, c.channels, c.bits, 2000);
        ASSERT_GT (dataStart, 0);
        {
            juce::FileOutputStream cut (file);
            ASSERT_TRUE (cut.setPosition (dataStart + c.keptBytes));
            ASSERT_TRUE (cut.truncate().wasOk());
        }

        const auto length = file.getSize();

        {
            FileSizeLimit fullDisk ((rlim_t) length); // not one byte more
            EXPECT_TRUE (fitWavHeaderToFile (file));
        }

        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* b = static_cast<const char*> (bytes.getData());
        const auto padded = c.expectedData + (c.expectedData & 1);

        EXPECT_EQ ((juce::int64) bytes.getSize(), dataStart + padded);
        EXPECT_EQ ((juce::int64) juce::ByteOrder::littleEndianInt (b + 4), dataStart + padded - 8);
        EXPECT_EQ ((juce::int64) juce::ByteOrder::littleEndianInt (b + dataStart - 4), c.expectedData);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.expectedData / (c.channels * c.bits / 8));
    }
}
