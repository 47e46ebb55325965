#pragma once

#include "audio/DeviceChoice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <functional>
#include <optional>

/**
    Keeps the host on an audio output while the device layer loses and finds devices.

    JUCE reports a lost device in more than one way, and opens none again by
    itself: JACK's device closes itself when its server goes away and stays the
    manager's current device, closed and at a rate of 0; a WASAPI device whose
    session expired closes itself the same way; a WASAPI endpoint that leaves
    the system makes the manager open the new default, or none when there is
    none, and no endpoint arriving later brings one back. And a WASAPI client
    that the system invalidated (Wine's, when its PulseAudio server goes) fails
    every call without JUCE noticing: the device's thread then calls the player
    in a loop, hundreds of times faster than real time.

    So the watch asks the manager at every change it reports whether a device
    is open and running, and at every tick also measures the pace at which the
    player is called. A device that is gone, or runs away, is lost: the watch
    writes one line on stderr, calls the owner's loss handler, and from then on
    tries the default output again at every tick. A device counts as back once
    it has played at a sane pace for one tick. The player stays the manager's
    callback all along, so a device that opens prepares the plugin again at its
    own rate.

    The device the parent chose ("device", or the settings dialog: any device
    that starts playing which the watch did not open itself) is remembered.
    After a loss the watch tries it first and, while it cannot be opened,
    plays on the default output as a stand-in and looks for the chosen one
    at every retry, without touching the stand-in until the chosen device
    could open; then it returns to it.

    Message thread only.
*/
class DeviceWatch : private juce::ChangeListener,
                    private juce::Timer
{
public:
    /** Watches `manager`. `samplesPlayed` counts the samples the device has
        asked the player for (any thread may read it); `onLoss` runs once each
        time the device is lost, after a device that ran away has been closed.
    */
    DeviceWatch (juce::AudioDeviceManager& manager,
                 std::function<std::uint64_t()> samplesPlayed,
                 std::function<void()> onLoss);
    ~DeviceWatch() override;

    /** Time between two looks at the device's pace: a device that runs away
        is closed within about two of them, before a recording has grown much. */
    static constexpr int paceIntervalMs = 250;

    /** Time between two attempts to open a device while there is none; a
        device opened again counts as back after this long at a sane pace. */
    static constexpr int retryIntervalMs = 1000;

    /** A device that asks for more than this many seconds of audio per second has run away. */
    static constexpr double runawayFactor = 8.0;

    /** Opens the default output with no inputs and two outputs, trying the
        other types' defaults when the first type's cannot be opened (said on
        stderr); returns the first type's error text when none opens. */
    static juce::String openDefaultOutput (juce::AudioDeviceManager& manager);

    /** The device the parent chose, now playing: the one looked for after a loss. */
    void choose (const DeviceChoice& chosen);

    /** The device the parent chose last, if any. */
    std::optional<DeviceChoice> chosenDevice() const   { return chosen; }

    /** Starts watching: call once the first device has opened. */
    void start();

    /** Stops watching and opening (shut-down). */
    void stop();

    /** The device the host plays on, or nullptr while it is lost. */
    juce::AudioIODevice* playingDevice() const;

    /** Message thread: `told` is called when a device the host played on is
        lost (after the loss handler) and when a device is back, with whether
        it is back and the device as "<type>: <name>". */
    void tellLossAndReturn (std::function<void (bool back, const juce::String& device)> told);

private:
    /** The unit tests' one way in (tests/support/DeviceWatchTestAccess.h). */
    friend struct DeviceWatchTestAccess;

    enum class Pace { unknown, steady, runaway };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** The manager's device if it is open and running, whatever its pace. */
    juce::AudioIODevice* runningDevice() const;

    /** Looks at the device, and at its pace since the last tick when asked: notices a loss and a return. */
    void check (bool measurePace);

    /** The pace of the samples asked for since the last measure, against the device's rate. */
    Pace measurePace (juce::AudioIODevice& device);

    /** One attempt to open the chosen device or the default output again,
        after dropping what is left of the lost device. */
    void tryToReopen();

    /** Playing on a stand-in: opens the chosen device if it could open now. */
    void lookForChosen();

    /** What the watch itself opened (or found at start): a later change to
        another device is the parent's choice. */
    void noteOpenedByWatch();

    juce::AudioDeviceManager& manager;
    std::function<std::uint64_t()> samplesPlayed;
    std::function<void()> onLoss;
    std::function<void (bool back, const juce::String& device)> lossAndReturnTold;
    bool watching = false;
    bool lost = false;
    juce::String lastDevice;   ///< type and name of the device last seen playing, for the stderr lines

    std::optional<DeviceChoice> chosen;   ///< the parent's choice, looked for after a loss
    std::optional<DeviceChoice> lastSeen; ///< the device last seen running while not lost
    bool onStandIn = false;               ///< playing on the default while the chosen device is gone
    int looksSinceProbe = 0;              ///< pace looks since the chosen device was last looked for

    /** Where the last pace measure started. */
    struct PaceMark
    {
        juce::AudioIODevice* device = nullptr;
        std::uint64_t samples = 0;
        double timeMs = 0;
    };

    PaceMark paceMark;
    int steadyLooks = 0;        ///< pace measures in a row that found the device sane
    int looksSinceAttempt = 0;  ///< pace looks since the last attempt to open a device
    double lastPaceRatio = 0;   ///< seconds of audio per second in the last measure

    /** Milliseconds on the host clock; tests replace it. */
    double (*clockMs)() noexcept;

    JUCE_DECLARE_NON_COPYABLE (DeviceWatch)
};
