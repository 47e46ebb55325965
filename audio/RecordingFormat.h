#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/**
    The one file format the host writes sound in, for a recording and for an
    offline render alike: WAV, 16-bit PCM, two channels, at the rate it was
    played or rendered at, with no metadata.
*/
namespace RecordingFormat
{
    constexpr int numChannels = 2;
    constexpr int bitsPerSample = 16;

    /** Any thread: a WAV writer into `stream` at `rate`, which takes the
        stream over (it closes it when it goes); nothing, leaving the stream
        with the caller, when JUCE's WAV format refuses the rate. */
    inline std::unique_ptr<juce::AudioFormatWriter> createWriter (std::unique_ptr<juce::OutputStream>& stream, double rate)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, numChannels, bitsPerSample, {}, 0));

        if (writer != nullptr)
            stream.release(); // the writer owns it now

        return writer;
    }
}
