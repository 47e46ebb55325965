// Prints the cost of the mix stage per stereo frame at 48 kHz with 512-sample
// blocks, with the tone stage switched off and on. A figure, not a test.

#include "PlayerRig.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
    double nanosecondsPerFrame (Player& player, bool toneStageOn)
    {
        constexpr int blockSize = 512, blocks = 20000;
        std::vector<float> left (blockSize), right (blockSize);
        float* channels[] = { left.data(), right.data() };

        juce::Random random (42);
        playerrig::setMix (player, toneStageOn ? R"({"volume":0.8,"weight":true})" : R"({"volume":0.8})");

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
            player.toneStage().process (channels, 2, blockSize);
            total += std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        }

        return total / (blocks * (double) blockSize);
    }
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce; // the mix command is the message thread's
    Player player;
    playerrig::TestDevice device (48000.0, 2); // the unit tests' device: 512-sample blocks
    player.audioDeviceAboutToStart (&device);

    nanosecondsPerFrame (player, false); // warm-up

    std::printf ("mix stage, 48 kHz, 512-sample blocks, stereo\n");
    std::printf ("  tone stage off: %.2f ns per stereo frame\n", nanosecondsPerFrame (player, false));
    std::printf ("  tone stage on:  %.2f ns per stereo frame\n", nanosecondsPerFrame (player, true));
    return 0;
}
