#include "audio/DeviceWatch.h"

#include <iostream>

namespace
{
    juce::String describe (juce::AudioIODevice& device)
    {
        return device.getTypeName() + ": " + device.getName();
    }
}

DeviceWatch::DeviceWatch (juce::AudioDeviceManager& m, std::function<void()> lossHandler)
    : manager (m), onLoss (std::move (lossHandler))
{
}

DeviceWatch::~DeviceWatch()
{
    stop();
}

juce::String DeviceWatch::openDefaultOutput (juce::AudioDeviceManager& manager)
{
    return manager.initialise (0, 2, nullptr, true, {}, nullptr);
}

// Message thread.
void DeviceWatch::start()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (watching)
        return;

    watching = true;
    manager.addChangeListener (this);
    check();
    startTimer (retryIntervalMs);
}

// Message thread.
void DeviceWatch::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! watching)
        return;

    watching = false;
    stopTimer();
    manager.removeChangeListener (this);
}

// Message thread.
juce::AudioIODevice* DeviceWatch::playingDevice() const
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A JACK device whose server went away is still the manager's, closed and
    // at a rate of 0: what counts is whether it is open and running.
    auto* device = manager.getCurrentAudioDevice();

    if (device != nullptr && device->isOpen() && device->isPlaying() && device->getCurrentSampleRate() > 0)
        return device;

    return nullptr;
}

// Message thread: the manager reports a device that started or stopped, or a changed list.
void DeviceWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    check();
}

// Message thread.
void DeviceWatch::timerCallback()
{
    if (lost)
        tryToReopen();

    check();
}

// Message thread.
void DeviceWatch::check()
{
    if (! watching)
        return;

    if (auto* device = playingDevice())
    {
        if (lost)
        {
            lost = false;
            std::cerr << "Audio device open again (" << describe (*device) << ", "
                      << device->getCurrentSampleRate() << " Hz, "
                      << device->getCurrentBufferSizeSamples() << " samples per block)" << std::endl;
        }

        lastDevice = describe (*device);
        return;
    }

    if (lost)
        return;

    lost = true;

    if (onLoss != nullptr)
        onLoss();

    // A host that started without any device has lost none: it looks for one all the same.
    std::cerr << (lastDevice.isEmpty() ? juce::String ("No audio device open")
                                       : "Audio device lost (" + lastDevice + ")")
              << "; trying the default output again every " << retryIntervalMs / 1000.0 << " s" << std::endl;
}

// Message thread.
void DeviceWatch::tryToReopen()
{
    // The manager opens a device only if it is in its type's list, which it
    // made when the first device opened: each attempt lists the devices again.
    manager.closeAudioDevice();

    for (auto* type : manager.getAvailableDeviceTypes())
        type->scanForDevices();

    openDefaultOutput (manager);
}
