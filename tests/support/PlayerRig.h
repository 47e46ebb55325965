#pragma once

// A player driven through its real device callbacks on a small test device,
// with a test processor as the instrument: what the unit tests of the mix
// stage and the recorder, and the mix stage benchmark, play through.

#include "app/MixCommands.h"
#include "audio/Player.h"
#include "PlayerTestAccess.h"

#include <cmath>
#include <vector>

namespace playerrig
{
    constexpr double testRate = 48000.0;
    constexpr int testBlock = 512;

    /** A device that is never opened: it only answers the player's questions. */
    struct TestDevice : juce::AudioIODevice
    {
        TestDevice (double rateToUse, int outputs)
            : juce::AudioIODevice ("test", "test"), rate (rateToUse), numOutputs (outputs) {}

        juce::StringArray getOutputChannelNames() override
        {
            juce::StringArray names;
            for (int i = 0; i < numOutputs; ++i)
                names.add ("out " + juce::String (i + 1));
            return names;
        }

        juce::StringArray getInputChannelNames() override               { return {}; }
        juce::Array<double> getAvailableSampleRates() override          { return { rate }; }
        juce::Array<int> getAvailableBufferSizes() override             { return { testBlock }; }
        int getDefaultBufferSize() override                             { return testBlock; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override                                           {}
        bool isOpen() override                                          { return true; }
        void start (juce::AudioIODeviceCallback*) override              {}
        void stop() override                                            {}
        bool isPlaying() override                                       { return true; }
        juce::String getLastError() override                            { return {}; }
        int getCurrentBufferSizeSamples() override                      { return testBlock; }
        double getCurrentSampleRate() override                          { return rate; }
        int getCurrentBitDepth() override                               { return 32; }
        juce::BigInteger getActiveOutputChannels() const override       { juce::BigInteger b; b.setRange (0, numOutputs, true); return b; }
        juce::BigInteger getActiveInputChannels() const override        { return {}; }
        int getOutputLatencyInSamples() override                        { return 0; }
        int getInputLatencyInSamples() override                         { return 0; }

        double rate;
        int numOutputs;
    };

    /** A processor (or plugin instance, as `Base`) with one output bus of the
        given width that does nothing: no programs, no editor, no state. Tests
        override what they need. */
    template <typename Base>
    struct InertProcessor : Base
    {
        explicit InertProcessor (int outputs)
            : Base (juce::AudioProcessor::BusesProperties().withOutput ("out", juce::AudioChannelSet::discreteChannels (outputs))) {}

        using Base::processBlock;   // the double-precision form stays JUCE's
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
        const juce::String getName() const override                 { return "inert"; }
        void prepareToPlay (double, int) override                   {}
        void releaseResources() override                            {}
        double getTailLengthSeconds() const override                { return 0; }
        bool acceptsMidi() const override                           { return true; }
        bool producesMidi() const override                          { return false; }
        juce::AudioProcessorEditor* createEditor() override         { return nullptr; }
        bool hasEditor() const override                             { return false; }
        int getNumPrograms() override                               { return 1; }
        int getCurrentProgram() override                            { return 0; }
        void setCurrentProgram (int) override                       {}
        const juce::String getProgramName (int) override            { return {}; }
        void changeProgramName (int, const juce::String&) override  {}
        void getStateInformation (juce::MemoryBlock&) override      {}
        void setStateInformation (const void*, int) override        {}
    };

    /** An instrument that renders a fixed two-tone signal and remembers the MIDI it got. */
    struct SignalSource : InertProcessor<juce::AudioProcessor>
    {
        explicit SignalSource (int outputs) : InertProcessor (outputs) {}

        static float signalAt (juce::int64 n)
        {
            const auto t = (double) n / testRate;
            return (float) (0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                          + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t));
        }

        using InertProcessor::processBlock;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            for (const auto metadata : midi)
                received.push_back (metadata.getMessage());

            for (int k = 0; k < buffer.getNumSamples(); ++k)
            {
                const auto x = signalAt (position + k);
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, k, x);
            }

            position += buffer.getNumSamples();
        }

        const juce::String getName() const override                 { return "source"; }

        juce::int64 position = 0;
        std::vector<juce::MidiMessage> received;
    };

    /** The host clock as the rig's player reads it: set by the rig for each block. */
    inline double rigClockTime = 0.0;
    inline double rigClock() noexcept { return rigClockTime; }

    /** A player on a started test device with the source attached, and its output buffers. */
    struct Rig
    {
        explicit Rig (int outputs = 2, double rate = testRate)
            : device (rate, outputs), source (outputs), buffers ((size_t) outputs, std::vector<float> (testBlock))
        {
            PlayerTestAccess::setClock (player, rigClock);
            player.audioDeviceAboutToStart (&device);
            player.play (&source);

            for (auto& b : buffers)
                pointers.push_back (b.data());
        }

        ~Rig() { player.play (nullptr); }

        /** Runs one block through the player's device callback. The device's
            clock moves on by the block; the callback wakes up lateBy seconds
            after the block's time on it.
        */
        void runBlock (int numSamples = testBlock, double lateBy = 0.0)
        {
            runBlockAt (deviceTime + lateBy, numSamples);
            deviceTime += numSamples / device.rate;
        }

        /** Runs one block (at most testBlock samples) whose callback starts at
            `time` on the host clock, leaving the device's clock alone. */
        void runBlockAt (double time, int numSamples)
        {
            lastCallbackTime = rigClockTime = time;
            player.audioDeviceIOCallbackWithContext (nullptr, 0, pointers.data(), (int) pointers.size(), numSamples, {});
        }

        double deviceTime = 1000.0;         ///< host-clock time of the next block on the device's clock
        double lastCallbackTime = 0.0;

        TestDevice device;
        SignalSource source;
        Player player;
        std::vector<std::vector<float>> buffers;
        std::vector<float*> pointers;
    };

    /** A "mix" command's JSON, as the host applies it. */
    inline void setMix (Player& player, const char* json)
    {
        player.toneStage().set (mixSettingsFromCommand (juce::JSON::parse (juce::String (json))));
    }

    /** A "midi" command's JSON that arrived at `arrival`, as the host queues it. */
    inline void queueMidi (Player& player, const juce::String& json, double arrival)
    {
        if (const auto bytes = midiBytesFromCommand (juce::JSON::parse (json)))
            player.midi().queue (*bytes, arrival);
    }
}
