// The device watch against a device layer of the test's own, which loses its
// device in each of the ways JUCE's device types do.

#include "DeviceWatchTestAccess.h"
#include "audio/DeviceOpening.h"

#include <gtest/gtest.h>

namespace
{
    /** The audio server the fake device type finds, or does not. */
    struct Server
    {
        bool up = true;
        double rate = 48000.0;
        int devicesMade = 0;
        bool usbUp = true;          ///< a second output, "usb", that comes and goes on its own
    };

    struct FakeDevice : juce::AudioIODevice
    {
        FakeDevice (Server& s, const juce::String& name = "system") : juce::AudioIODevice (name, "Fake"), server (s), rate (s.rate) {}
        ~FakeDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override              { return { "out 1", "out 2" }; }
        juce::StringArray getInputChannelNames() override               { return {}; }
        juce::Array<double> getAvailableSampleRates() override          { return { rate }; }
        juce::Array<int> getAvailableBufferSizes() override             { return { 256 }; }
        int getDefaultBufferSize() override                             { return 256; }

        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
        {
            if (! server.up || (getName() == "usb" && ! server.usbUp))
                return "no server";

            opened = true;
            return {};
        }

        void close() override                                           { stop(); opened = false; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            if (opened && newCallback != nullptr)
            {
                newCallback->audioDeviceAboutToStart (this);
                callback = newCallback;
            }
        }

        void stop() override
        {
            if (auto* old = std::exchange (callback, nullptr))
                old->audioDeviceStopped();
        }

        bool isOpen() override                                          { return opened; }
        bool isPlaying() override                                       { return callback != nullptr; }
        juce::String getLastError() override                            { return {}; }
        int getCurrentBufferSizeSamples() override                      { return 256; }
        double getCurrentSampleRate() override                          { return opened ? rate : 0.0; }
        int getCurrentBitDepth() override                               { return 32; }
        juce::BigInteger getActiveOutputChannels() const override       { return 3; }
        juce::BigInteger getActiveInputChannels() const override        { return {}; }
        int getOutputLatencyInSamples() override                        { return 0; }
        int getInputLatencyInSamples() override                         { return 0; }

        /** As JUCE's JACK device when its server goes: it closes itself and stays the manager's. */
        void closeItself() { close(); }

        Server& server;
        double rate;
        bool opened = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    struct FakeType : juce::AudioIODeviceType
    {
        explicit FakeType (Server& s) : juce::AudioIODeviceType ("Fake"), server (s) {}

        void scanForDevices() override
        {
            names = server.up ? juce::StringArray { "system" } : juce::StringArray();

            if (server.up && server.usbUp)
                names.add ("usb");
        }
        juce::StringArray getDeviceNames (bool wantInputs) const override { return wantInputs ? juce::StringArray() : names; }
        int getDefaultDeviceIndex (bool) const override                 { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override { return d != nullptr && ! asInput ? names.indexOf (d->getName()) : -1; }
        bool hasSeparateInputsAndOutputs() const override               { return true; }

        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
        {
            if (! names.contains (outputName))
                return nullptr;

            ++server.devicesMade;
            return new FakeDevice (server, outputName);
        }

        /** As WASAPI's type when an endpoint comes or goes: lists again and tells the manager. */
        void endpointsChanged()
        {
            scanForDevices();
            callDeviceChangeListeners();
        }

        Server& server;
        juce::StringArray names;
    };

    /** Counts the samples a device asks for, as the player does. */
    struct CountingCallback : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override { samples += (std::uint64_t) numSamples; }
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override { startedAt = device->getCurrentSampleRate(); }
        void audioDeviceStopped() override {}

        std::uint64_t samples = 0;
        double startedAt = 0;
    };

    double nowMs = 0;
    double testClock() noexcept { return nowMs; }

    struct Rig
    {
        Rig()
        {
            auto owned = std::make_unique<FakeType> (server);
            type = owned.get();
            manager.addAudioDeviceType (std::move (owned));
            EXPECT_EQ (DeviceWatch::openDefaultOutput (manager), "");
            manager.addAudioCallback (&player);
            DeviceWatchTestAccess::setClock (watch, testClock);
            watch.start();
        }

        ~Rig() { watch.stop(); manager.removeAudioCallback (&player); }

        FakeDevice* device() { return dynamic_cast<FakeDevice*> (manager.getCurrentAudioDevice()); }

        /** `ms` of the device's life, in looks of the watch: it asks for `pace` times the audio it plays. */
        void run (int ms, double pace = 1.0)
        {
            for (int t = 0; t < ms; t += DeviceWatch::paceIntervalMs)
            {
                if (auto* d = device(); d != nullptr && d->isPlaying())
                    player.samples += (std::uint64_t) (d->rate * pace * DeviceWatch::paceIntervalMs / 1000.0);

                nowMs += DeviceWatch::paceIntervalMs;
                DeviceWatchTestAccess::tick (watch);
            }
        }

        void second (double pace = 1.0) { run (1000, pace); }

        Server server;
        FakeType* type = nullptr;
        juce::AudioDeviceManager manager;
        CountingCallback player;
        int losses = 0;
        DeviceWatch watch { manager, [this] { return player.samples; }, [this] { ++losses; } };
    };
}

TEST (DeviceWatch, ADeviceThatClosesItselfIsLostThenOpenedAgainAtTheNewRate)
{
    Rig rig;
    rig.second();
    ASSERT_NE (rig.watch.playingDevice(), nullptr);

    rig.server.up = false;
    rig.device()->closeItself();
    DeviceWatchTestAccess::changed (rig.watch);
    EXPECT_EQ (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.losses, 1);

    for (int i = 0; i < 3; ++i)
        rig.second();

    EXPECT_EQ (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.manager.getCurrentAudioDevice(), nullptr) << "the dead device is dropped";

    rig.server = { true, 44100.0, rig.server.devicesMade };
    rig.second();   // opened, its pace not known yet
    EXPECT_EQ (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.player.startedAt, 44100.0) << "the player was started at the new rate";

    rig.second();
    ASSERT_NE (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.watch.playingDevice()->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (rig.losses, 1);
}

TEST (DeviceWatch, AnEndpointThatLeavesTheListIsLostAndOpenedWhenItReturns)
{
    Rig rig;
    rig.second();

    // The manager closes a device that left its type's list and opens the
    // new default: here there is none.
    rig.server.up = false;
    rig.type->endpointsChanged();
    DeviceWatchTestAccess::changed (rig.watch);
    EXPECT_EQ (rig.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (rig.losses, 1);

    // An endpoint that comes back is not opened by the manager: by the watch.
    rig.server.up = true;
    rig.type->endpointsChanged();
    EXPECT_EQ (rig.manager.getCurrentAudioDevice(), nullptr);
    rig.second();
    rig.second();
    EXPECT_NE (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.losses, 1);
}

TEST (DeviceWatch, ADeviceThatRunsAwayIsClosedAndOpenedAgain)
{
    Rig rig;
    rig.second();
    const auto madeBefore = rig.server.devicesMade;

    rig.run (DeviceWatch::paceIntervalMs, 300.0);
    EXPECT_EQ (rig.manager.getCurrentAudioDevice(), nullptr) << "closed at the first look";
    EXPECT_EQ (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.losses, 1);

    rig.second();   // opened again, one look after a second
    EXPECT_EQ (rig.watch.playingDevice(), nullptr);
    rig.second();
    EXPECT_NE (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.server.devicesMade, madeBefore + 1);
}

TEST (DeviceWatch, APaceWithinBoundsOrAStallIsNoLoss)
{
    Rig rig;
    rig.second();

    // A catch-up after a stall, and a device called no more (a plugin stuck
    // in its callback is another watch's business).
    for (const auto pace : { 2.0, 0.0, 0.0, DeviceWatch::runawayFactor * 0.9, 1.0 })
    {
        rig.second (pace);
        EXPECT_NE (rig.watch.playingDevice(), nullptr) << "pace " << pace;
    }

    EXPECT_EQ (rig.losses, 0);
}

TEST (DeviceWatch, TheDeviceTheParentOpenedIsLookedForAfterALossWhileTheDefaultStandsIn)
{
    Rig rig;
    rig.second();
    EXPECT_FALSE (rig.watch.chosenDevice().has_value()) << "the default the host started on is no choice";

    // The settings dialog opens the other output: that is the parent's choice.
    ASSERT_EQ (DeviceOpening::open (rig.manager, { "Fake", "usb" }), "");
    DeviceWatchTestAccess::changed (rig.watch);
    rig.second();
    ASSERT_TRUE (rig.watch.chosenDevice().has_value());
    EXPECT_EQ (rig.watch.chosenDevice()->name, "usb");

    // It closes itself while it is still there: the watch opens it again, not the default.
    rig.device()->closeItself();
    DeviceWatchTestAccess::changed (rig.watch);
    rig.second();
    rig.second();
    ASSERT_NE (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.watch.playingDevice()->getName(), "usb");

    // It leaves: the default stands in, and the choice stays.
    rig.server.usbUp = false;
    rig.device()->closeItself();
    DeviceWatchTestAccess::changed (rig.watch);
    rig.second();
    rig.second();
    ASSERT_NE (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.watch.playingDevice()->getName(), "system");
    EXPECT_EQ (rig.watch.chosenDevice()->name, "usb");

    // It is looked for without touching the stand-in, and played again once it is back.
    const auto* standIn = rig.device();
    rig.second();
    EXPECT_EQ (rig.device(), standIn);
    rig.server.usbUp = true;
    rig.second();
    rig.second();
    ASSERT_NE (rig.watch.playingDevice(), nullptr);
    EXPECT_EQ (rig.watch.playingDevice()->getName(), "usb");
    EXPECT_EQ (rig.losses, 2);
}
