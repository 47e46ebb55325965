#include "audio/ToneStage.h"

#include <cmath>

ToneStage::ToneStage()
{
    prepare (48000.0);
}

// Any thread.
void ToneStage::set (const MixSettings& settings) noexcept
{
    volume.exchange (settings.volume);
    pan.exchange (settings.pan);
    weight.exchange (settings.weight);
}

// No block running.
void ToneStage::prepare (double sampleRate)
{
    // One-pole smoothing of the wet amount with a 20 ms time constant.
    weightSmoothing = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.02)));

    // No fade across a restart: the wet amount jumps to where the switch says.
    weightMix = weight.load() ? 1.0f : 0.0f;

    const auto shelfGain = std::pow (10.0f, 0.15f);    // +3 dB
    const auto presenceGain = std::pow (10.0f, 0.2f);  // +4 dB

    for (int i = 0; i < 2; ++i)
    {
        shelfFilters[i].setCoefficients (juce::IIRCoefficients::makeLowShelf (sampleRate, 150.0, 0.707, shelfGain));
        presenceFilters[i].setCoefficients (juce::IIRCoefficients::makePeakFilter (sampleRate, 2400.0, 0.8, presenceGain));
        shelfFilters[i].reset();
        presenceFilters[i].reset();
    }
}

// Audio thread.
void ToneStage::process (float* const* channelData, int numChannels, int startSample, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const auto v = volume.load();
    const auto p = pan.load();
    const auto target = weight.load() ? 1.0f : 0.0f;
    const auto startMix = weightMix;
    const auto smoothing = weightSmoothing;

    for (int c = 0; c < numChannels; ++c)
    {
        if (channelData[c] == nullptr)
            continue;

        auto* out = channelData[c] + startSample;

        // Off for good: (w - x) * 0 + x is x, and no later block needs the filters' state.
        const auto toneOffForGood = settingsHeld && target == 0.0f && startMix == 0.0f;

        if (c < 2 && ! toneOffForGood)
        {
            // The filters run even while the switch is off, so their state is
            // continuous when it changes. Both channels ramp from the same start.
            auto& shelf = shelfFilters[c];
            auto& presence = presenceFilters[c];
            auto g = startMix;

            for (int k = 0; k < numSamples; ++k)
            {
                const auto x = out[k];
                const auto y = presence.processSingleSampleRaw (shelf.processSingleSampleRaw (x));
                g += (target - g) * smoothing;
                const auto w = std::tanh (y + y);
                out[k] = (w - x) * g + x;
            }

            weightMix = g;
        }

        const auto gain = c == 0 ? (1.0f - std::max (p, 0.0f)) * v
                        : c == 1 ? (1.0f + std::min (p, 0.0f)) * v
                                 : v;

        juce::FloatVectorOperations::multiply (out, gain, numSamples);
    }
}
