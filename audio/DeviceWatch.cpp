#include "audio/DeviceWatch.h"

#include "audio/DeviceOpening.h"

#include "support/HostClock.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <utility>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace
{
    juce::String describe (juce::AudioIODevice& device)
    {
        return device.getTypeName() + ": " + device.getName();
    }

   #if JUCE_LINUX || JUCE_BSD
    std::atomic<bool> jackQuiet { false };

    /** What libjack reports, written as libjack itself writes it, unless an attempt is under way. */
    void writeJackMessage (const char* text)
    {
        if (! jackQuiet)
            std::fprintf (stderr, "%s\n", text);
    }

    /** Keeps libjack quiet for an attempt to open a device again. Without a
        server, libjack writes five lines on stderr for every client JUCE tries
        to open, once a second while the host looks for a device. JUCE loads
        libjack itself (and, once it has opened a JACK device, replaces its
        message functions with its own); the library is told only if JUCE has
        loaded it. Messages from other moments pass as libjack writes them.
    */
    struct QuietJack
    {
        QuietJack()
        {
            using SetMessageFunction = void (*) (void (*) (const char*));

            for (auto* name : { "libjack.so.0", "libjack.so" })
            {
                if (auto* library = dlopen (name, RTLD_LAZY | RTLD_NOLOAD))
                {
                    for (auto* setter : { "jack_set_error_function", "jack_set_info_function" })
                        if (auto set = reinterpret_cast<SetMessageFunction> (dlsym (library, setter)))
                            set (writeJackMessage);

                    dlclose (library);
                    break;
                }
            }

            jackQuiet = true;
        }

        ~QuietJack() { jackQuiet = false; }
    };
   #else
    struct QuietJack {};
   #endif
}

DeviceWatch::DeviceWatch (juce::AudioDeviceManager& m,
                          std::function<std::uint64_t()> played,
                          std::function<void()> lossHandler)
    : manager (m), samplesPlayed (std::move (played)), onLoss (std::move (lossHandler)),
      clockMs (hostClockMs)
{
}

DeviceWatch::~DeviceWatch()
{
    stop();
}

juce::String DeviceWatch::openDefaultOutput (juce::AudioDeviceManager& manager)
{
    return DeviceOpening::openDefault (manager, &std::cerr);
}

// Message thread.
void DeviceWatch::choose (const DeviceChoice& newChoice)
{
    JUCE_ASSERT_MESSAGE_THREAD

    chosen = newChoice;
    lastSeen = newChoice;
    onStandIn = false;
}

// Message thread.
void DeviceWatch::noteOpenedByWatch()
{
    if (auto* device = runningDevice())
        lastSeen = DeviceChoice::of (*device);
    else
        lastSeen.reset();
}

// Message thread.
void DeviceWatch::start()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (watching)
        return;

    watching = true;
    noteOpenedByWatch();
    manager.addChangeListener (this);
    check (false);
    startTimer (paceIntervalMs);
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
juce::AudioIODevice* DeviceWatch::runningDevice() const
{
    // A JACK device whose server went away is still the manager's, closed and
    // at a rate of 0: what counts is whether it is open and running.
    auto* device = manager.getCurrentAudioDevice();

    if (device != nullptr && device->isOpen() && device->isPlaying() && device->getCurrentSampleRate() > 0)
        return device;

    return nullptr;
}

// Message thread.
juce::AudioIODevice* DeviceWatch::playingDevice() const
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A device opened again is not the host's until it has shown its pace.
    return lost ? nullptr : runningDevice();
}

// Message thread: the manager reports a device that started or stopped, or a changed list.
void DeviceWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    check (false);
}

// Message thread.
void DeviceWatch::timerCallback()
{
    if (lost && runningDevice() == nullptr && ++looksSinceAttempt * paceIntervalMs >= retryIntervalMs)
    {
        looksSinceAttempt = 0;
        tryToReopen();
    }
    else if (! lost && onStandIn && ++looksSinceProbe * paceIntervalMs >= retryIntervalMs)
    {
        looksSinceProbe = 0;
        lookForChosen();
    }

    check (true);
}

// Message thread.
void DeviceWatch::check (bool shouldMeasurePace)
{
    if (! watching)
        return;

    auto* device = runningDevice();
    const auto pace = device != nullptr && shouldMeasurePace ? measurePace (*device) : Pace::unknown;
    juce::String why;

    if (pace == Pace::runaway)
    {
        // Its thread calls the player as fast as it can, and a recording
        // would fill the disk at that pace: closed at once.
        why = ", asking for audio " + juce::String (juce::roundToInt (lastPaceRatio)) + " times faster than it plays";
        lastDevice = describe (*device);
        manager.closeAudioDevice();
        device = nullptr;
    }

    if (! lost)
    {
        if (device != nullptr)
        {
            lastDevice = describe (*device);

            // Only the parent (the "device" command, the settings dialog) opens
            // another device while one plays: that one is its choice.
            const auto seen = DeviceChoice::of (*device);

            if (lastSeen.has_value() && seen != *lastSeen)
            {
                chosen = seen;
                onStandIn = false;
            }

            lastSeen = seen;
            return;
        }

        lost = true;

        if (onLoss != nullptr)
            onLoss();

        if (lossAndReturnTold != nullptr && lastDevice.isNotEmpty())
            lossAndReturnTold (false, lastDevice);

        // A host that started without any device has lost none: it looks for one all the same.
        std::cerr << (lastDevice.isEmpty() ? juce::String ("No audio device open")
                                           : "Audio device lost (" + lastDevice + why + ")")
                  << (chosen.has_value() ? "; trying the chosen device (" + chosen->describe() + "), or else the default output, again every "
                                         : juce::String ("; trying the default output again every "))
                  << retryIntervalMs / 1000.0 << " s" << std::endl;
        return;
    }

    if (device != nullptr && pace == Pace::steady && steadyLooks * paceIntervalMs >= retryIntervalMs)
    {
        lost = false;
        lastDevice = describe (*device);
        std::cerr << "Audio device open again (" << lastDevice << ", "
                  << device->getCurrentSampleRate() << " Hz, "
                  << device->getCurrentBufferSizeSamples() << " samples per block)" << std::endl;

        if (onStandIn)
            std::cerr << "Playing on the default output until the chosen device (" << chosen->describe()
                      << ") is back; looking for it every " << retryIntervalMs / 1000.0 << " s" << std::endl;

        lastSeen = DeviceChoice::of (*device);

        if (lossAndReturnTold != nullptr)
            lossAndReturnTold (true, lastDevice);
    }
}

// Message thread.
void DeviceWatch::tellLossAndReturn (std::function<void (bool back, const juce::String& device)> told)
{
    lossAndReturnTold = std::move (told);
}

// Message thread.
DeviceWatch::Pace DeviceWatch::measurePace (juce::AudioIODevice& device)
{
    // Less than this is too short a time to judge a device's pace by.
    constexpr double shortestSpanMs = paceIntervalMs * 0.6;

    const auto now = clockMs();
    const auto played = samplesPlayed != nullptr ? samplesPlayed() : 0;
    const auto previous = std::exchange (paceMark, PaceMark { &device, played, now });

    if (previous.device != &device || now - previous.timeMs < shortestSpanMs)
    {
        steadyLooks = 0;
        return Pace::unknown;
    }

    const auto playable = device.getCurrentSampleRate() * (now - previous.timeMs) / 1000.0;
    lastPaceRatio = (double) (played - previous.samples) / playable;

    if (lastPaceRatio > runawayFactor)
    {
        steadyLooks = 0;
        return Pace::runaway;
    }

    ++steadyLooks;
    return Pace::steady;
}

// Message thread.
void DeviceWatch::tryToReopen()
{
    // The manager opens a device only if it is in its type's list, which it
    // made when the first device opened: each attempt lists the devices again.
    manager.closeAudioDevice();
    paceMark = {};  // a new device may come at the old one's address

    [[maybe_unused]] const QuietJack quiet;

    for (auto* type : manager.getAvailableDeviceTypes())
        type->scanForDevices();

    looksSinceProbe = 0;

    if (chosen.has_value() && DeviceOpening::open (manager, *chosen).isEmpty())
    {
        onStandIn = false;
        noteOpenedByWatch();
        return;
    }

    DeviceOpening::openDefault (manager, nullptr);

    auto* device = runningDevice();
    onStandIn = chosen.has_value() && device != nullptr && ! chosen->namesSameDevice (DeviceChoice::of (*device));
    noteOpenedByWatch();
}

// Message thread.
void DeviceWatch::lookForChosen()
{
    auto* standIn = runningDevice();

    if (! chosen.has_value() || standIn == nullptr)
        return;

    [[maybe_unused]] const QuietJack quiet;

    // Made but never started: the stand-in plays on while the watch looks.
    if (! DeviceOpening::canOpen (manager, *chosen))
        return;

    const auto standInChoice = DeviceChoice::of (*standIn);
    paceMark = {};

    if (DeviceOpening::open (manager, *chosen).isNotEmpty())
    {
        DeviceOpening::open (manager, standInChoice);
        noteOpenedByWatch();
        return;
    }

    onStandIn = false;
    noteOpenedByWatch();

    if (auto* device = runningDevice())
    {
        lastDevice = describe (*device);
        std::cerr << "Chosen audio device back (" << lastDevice << ", "
                  << device->getCurrentSampleRate() << " Hz, "
                  << device->getCurrentBufferSizeSamples() << " samples per block)" << std::endl;
    }
}
