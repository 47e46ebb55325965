// Prints the cost of the mix stage per stereo frame at 48 kHz with 512-sample
// blocks, with the tone stage switched off and on. A figure, not a test.

#include "app/Host.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
    struct BenchDevice : juce::AudioIODevice
    {
        BenchDevice() : juce::AudioIODevice ("bench", "bench") {}
        juce::StringArray getOutputChannelNames() override              { return { "L", "R" }; }
        juce::StringArray getInputChannelNames() override               { return {}; }
        juce::Array<double> getAvailableSampleRates() override          { return { 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override             { return { 512 }; }
        int getDefaultBufferSize() override                             { return 512; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override                                           {}
        bool isOpen() override                                          { return true; }
        void start (juce::AudioIODeviceCallback*) override              {}
        void stop() override                                            {}
        bool isPlaying() override                                       { return true; }
        juce::String getLastError() override                            { return {}; }
        int getCurrentBufferSizeSamples() override                      { return 512; }
        double getCurrentSampleRate() override                          { return 48000.0; }
        int getCurrentBitDepth() override                               { return 32; }
        juce::BigInteger getActiveOutputChannels() const override       { return 3; }
        juce::BigInteger getActiveInputChannels() const override        { return {}; }
        int getOutputLatencyInSamples() override                        { return 0; }
        int getInputLatencyInSamples() override                         { return 0; }
    };

    double nanosecondsPerFrame (Host::LayerPlayer& player, bool toneStageOn)
    {
        constexpr int blockSize = 512, blocks = 20000;
        std::vector<float> left (blockSize), right (blockSize);
        float* channels[] = { left.data(), right.data() };

        juce::Random random (42);
        player.weight = toneStageOn;

        const auto refill = [&]
        {
            for (int k = 0; k < blockSize; ++k)
                left[(size_t) k] = right[(size_t) k] = random.nextFloat() * 0.5f - 0.25f;
        };

        double total = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            refill(); // keeps denormals and saturated values out of the picture
            const auto start = std::chrono::steady_clock::now();
            player.processMixStage (channels, 2, blockSize);
            total += std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        }

        return total / (blocks * (double) blockSize);
    }
}

int main()
{
    Host::LayerPlayer player;
    BenchDevice device;
    player.audioDeviceAboutToStart (&device);

    nanosecondsPerFrame (player, false); // warm-up

    std::printf ("mix stage, 48 kHz, 512-sample blocks, stereo\n");
    std::printf ("  tone stage off: %.2f ns per stereo frame\n", nanosecondsPerFrame (player, false));
    std::printf ("  tone stage on:  %.2f ns per stereo frame\n", nanosecondsPerFrame (player, true));
    return 0;
}
