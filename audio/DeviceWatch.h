#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

/**
    Keeps the host on an audio output while the device layer loses and finds devices.

    JUCE reports a lost device in more than one way, and opens none again by
    itself: JACK's device closes itself when its server goes away and stays the
    manager's current device, closed and at a rate of 0; a WASAPI device whose
    session expired closes itself the same way; a WASAPI endpoint that leaves
    the system makes the manager open the new default, or none when there is
    none, and no endpoint arriving later brings one back. So the watch asks the
    manager at every change it reports and at every tick whether a device is
    open and running. When it is not, it writes one line on stderr, calls the
    owner's loss handler, and from then on tries the default output again at
    every tick until one opens. The player stays the manager's callback all
    along, so a device that opens prepares the plugin again at its own rate.

    Message thread only.
*/
class DeviceWatch : private juce::ChangeListener,
                    private juce::Timer
{
public:
    /** Watches `manager`; `onLoss` runs once each time the device is lost, before the stderr line. */
    DeviceWatch (juce::AudioDeviceManager& manager, std::function<void()> onLoss);
    ~DeviceWatch() override;

    /** Time between two looks at the device, and between two attempts to open one while there is none. */
    static constexpr int retryIntervalMs = 1000;

    /** Opens the default output with no inputs and two outputs; returns the device layer's error text. */
    static juce::String openDefaultOutput (juce::AudioDeviceManager& manager);

    /** Starts watching: call once the first device has opened. */
    void start();

    /** Stops watching and opening (shut-down). */
    void stop();

    /** The device the host plays on, or nullptr while none is open and running. */
    juce::AudioIODevice* playingDevice() const;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** Looks at the device: notices a loss and a return. */
    void check();

    /** One attempt to open the default output again, after dropping what is left of the lost device. */
    void tryToReopen();

    juce::AudioDeviceManager& manager;
    std::function<void()> onLoss;
    bool watching = false;
    bool lost = false;
    juce::String lastDevice;   ///< type and name of the device last seen playing, for the stderr lines

    JUCE_DECLARE_NON_COPYABLE (DeviceWatch)
};
