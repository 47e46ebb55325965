#include "app/ExpectedJuceAssertion.h"
#include "app/Host.h"
#include "audio/AudioThreadChecks.h"
#include "audio/LostTime.h"

#include <cmath>

Host::LayerPlayer::LayerPlayer() : juce::AudioProcessorPlayer (false)
{
    // Ready for "midi" before the first device start.
    prepareMidiPath (48000.0, 512);
}

Host::LayerPlayer::~LayerPlayer()
{
    // The writer's stream reports a failed last write to `writeFailed`, which
    // is destroyed before `writer` would be.
    stopRecording();
}

// Message thread.
bool Host::LayerPlayer::play (juce::AudioProcessor* instance, std::chrono::milliseconds patience)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Not copied while the plugins change hands.
    monoPlugin = false;

    if (! slot.hold (instance, patience))
        return false;

    if (instance != nullptr)
        watchdog.watch (instance->getName());

    // The layout it was prepared with: a plugin that could take two channels has them now.
    monoPlugin = instance != nullptr && instance->getTotalNumOutputChannels() == 1;
    return true;
}

// Message thread.
void Host::LayerPlayer::hostEnding() noexcept
{
    watchdog.hostEnding();
}

// Any thread.
void Host::LayerPlayer::endWithStuckPlugin (int code)
{
    watchdog.endProcess ("is stuck in its audio callback: the host ends with exit code " + juce::String (code), code);
}

// Runs on the thread that starts the device: the message thread at start-up
// and on a settings change, always with the block callback stopped.
void Host::LayerPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A stop still waiting for the message thread is overtaken: the plugin is released now.
    stopPending = false;

    deviceRate = device->getCurrentSampleRate();
    slot.deviceStarting (deviceRate, device->getCurrentBufferSizeSamples(),
                         device->getActiveOutputChannels().countNumberOfSetBits());

    // A restart may change the rate and breaks the device clock's continuity.
    prepareMidiPath (deviceRate, device->getCurrentBufferSizeSamples());

    // The recorder's stand-in for a missing channel; the audio thread never allocates.
    silence.assign ((size_t) std::max (device->getCurrentBufferSizeSamples(), 512), 0.0f);

    // One-pole smoothing of the wet amount with a 20 ms time constant.
    weightSmoothing = (float) (1.0 - std::exp (-1.0 / (deviceRate * 0.02)));

    // No fade across a restart: the wet amount jumps to where the switch says.
    weightMix = weight.load() ? 1.0f : 0.0f;

    const auto shelfGain = std::pow (10.0f, 0.15f);    // +3 dB
    const auto presenceGain = std::pow (10.0f, 0.2f);  // +4 dB

    for (int i = 0; i < 2; ++i)
    {
        shelfFilters[i].setCoefficients (juce::IIRCoefficients::makeLowShelf (deviceRate, 150.0, 0.707, shelfGain));
        presenceFilters[i].setCoefficients (juce::IIRCoefficients::makePeakFilter (deviceRate, 2400.0, 0.8, presenceGain));
        shelfFilters[i].reset();
        presenceFilters[i].reset();
    }
}

// Any thread: the one that stops the device.
void Host::LayerPlayer::audioDeviceStopped()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        stopPending = false;
        slot.deviceStopped();
        return;
    }

    stopPending = true;
    triggerAsyncUpdate();
}

// Message thread.
void Host::LayerPlayer::handleAsyncUpdate()
{
    if (stopPending.exchange (false))
        slot.deviceStopped();
}

// Audio thread.
void Host::LayerPlayer::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                          int numInputChannels,
                                                          float* const* outputChannelData,
                                                          int numOutputChannels,
                                                          int numSamples,
                                                          const juce::AudioIODeviceCallbackContext& context)
{
    // An empty block has nothing to render, shape or record.
    if (numSamples <= 0)
        return;

    juce::ignoreUnused (inputChannelData, numInputChannels, context);

    // The device watch's measure of the device's pace.
    playedSamples.fetch_add ((std::uint64_t) numSamples, std::memory_order_relaxed);

    // Our own work before and after the plugin's render is checked for
    // allocations and locks in Debug builds; the render itself is the plugin's.
    bool lostTime;

    {
        const AudioThreadChecks::ScopedRealtimeSection realtime;
        const auto blockStart = clock();
        lostTime = timeWasLostBefore (blockStart, numSamples);
        placeQueuedMidi (blockStart, numSamples);
    }

    // The plugin's own buffer: what its format does with it is the format's.
    pluginMidi.clear();
    pluginMidi.addEvents (placedMidi, 0, -1, 0);
    slot.render (outputChannelData, numOutputChannels, numSamples, pluginMidi);

    const AudioThreadChecks::ScopedRealtimeSection realtime;

    if (lostTime)
        markRecordingShort();

    if (monoPlugin.load() && numOutputChannels > 1 && outputChannelData[0] != nullptr && outputChannelData[1] != nullptr)
        juce::FloatVectorOperations::copy (outputChannelData[1], outputChannelData[0], numSamples);

    processMixStage (outputChannelData, numOutputChannels, numSamples);

    // After the mix stage: the recording holds exactly what the device plays.
    handOverToRecorder (outputChannelData, numOutputChannels, numSamples);
}

// Audio thread.
bool Host::LayerPlayer::timeWasLostBefore (double blockStart, int numSamples) noexcept
{
    const auto lost = LostTime::between (lastBlockStart, lastBlockSeconds, blockStart);
    lastBlockStart = blockStart;
    lastBlockSeconds = numSamples / deviceRate;
    return lost;
}

// Audio thread.
void Host::LayerPlayer::processMixStage (float* const* channelData, int numChannels, int numSamples) noexcept
{
    const auto v = volume.load();
    const auto p = pan.load();
    const auto target = weight.load() ? 1.0f : 0.0f;
    const auto startMix = weightMix;
    const auto smoothing = weightSmoothing;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* out = channelData[c];

        if (out == nullptr)
            continue;

        if (c < 2)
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
