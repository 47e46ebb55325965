#include "audio/Player.h"

#include "audio/AudioThreadChecks.h"

Player::~Player()
{
    // Before the members it reports to go.
    recording.stop();
}

// Message thread.
bool Player::play (juce::AudioProcessor* instance, std::chrono::milliseconds patience)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! slot.hold (instance, patience))
        return false;

    if (instance != nullptr)
        watchdog.watch (instance->getName());

    return true;
}

// Message thread.
void Player::hostEnding() noexcept
{
    watchdog.hostEnding();
}

// Message thread.
void Player::endingSaved() noexcept
{
    watchdog.endingSaved();
}

// Any thread.
void Player::endWithStuckPlugin (int code)
{
    watchdog.endProcess ("is stuck in its audio callback: the host ends with exit code " + juce::String (code), code);
}

// Runs on the thread that starts the device: the message thread at start-up
// and on a settings change, always with the block callback stopped.
void Player::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A stop still waiting for the message thread is overtaken: the plugin is released now.
    stopPending = false;

    const auto rate = device->getCurrentSampleRate();
    const auto blockSize = device->getCurrentBufferSizeSamples();

    slot.deviceStarting (rate, blockSize, device->getActiveOutputChannels().countNumberOfSetBits());

    // A restart may change the rate and breaks the device clock's continuity;
    // the time it takes is not time the device played without us.
    midiPath.prepare (rate, blockSize);

    // A plugin may keep its voices across a release and a new preparation:
    // a note held when the device changed would sound for ever.
    midiPath.endHeldNotes();
    timing.prepare (rate);
    tone.prepare (rate);

    // A recording at another rate ends here (its file keeps the rate it began with).
    recording.prepare (rate, blockSize, device->getOutputLatencyInSamples());
}

// Any thread: the one that stops the device.
void Player::audioDeviceStopped()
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
void Player::handleAsyncUpdate()
{
    if (stopPending.exchange (false))
        slot.deviceStopped();
}

// Audio thread.
void Player::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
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

    // Our own work before and after the plugin's render is checked for
    // allocations and locks in Debug builds; the render itself is the plugin's.
    bool lostTime;

    {
        const AudioThreadChecks::ScopedRealtimeSection realtime;
        const auto blockStart = clock();
        lostTime = timing.blockStarted (blockStart, numSamples);
        midiPath.placeBlock (blockStart, numSamples);
    }

    slot.render (outputChannelData, numOutputChannels, numSamples, midiPath.notesForPlugin());

    const AudioThreadChecks::ScopedRealtimeSection realtime;

    if (lostTime)
        recording.markShort();

    // The block in parts where a "mix" changes the settings within it.
    int from = 0;
    const auto& mixChanges = midiPath.mixChanges();

    for (int i = 0; i < mixChanges.count; ++i)
    {
        const auto& change = mixChanges.changes[(size_t) i];
        tone.process (outputChannelData, numOutputChannels, from, change.position - from);
        tone.set (change.settings);
        from = change.position;
    }

    tone.process (outputChannelData, numOutputChannels, from, numSamples - from);

    // After the tone stage: the recording holds exactly what the device plays.
    recording.write (outputChannelData, numOutputChannels, numSamples);
}
