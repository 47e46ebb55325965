// "state" for a plugin whose state is empty. Neither plugin format's host
// (JUCE wraps a VST3 state in XML and a VST2 state in a bank header) ever hands
// over an empty state, so no plugin file can show this end to end: a host
// object is given an instance that gives none.

#include "app/Host.h"

#include <gtest/gtest.h>

namespace
{
    /** An instrument whose state is no bytes at all. */
    struct StatelessInstrument : juce::AudioPluginInstance
    {
        StatelessInstrument()
            : juce::AudioPluginInstance (BusesProperties().withOutput ("out", juce::AudioChannelSet::stereo())) {}

        void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }
        const juce::String getName() const override                  { return "Stateless"; }
        void prepareToPlay (double, int) override                    {}
        void releaseResources() override                             {}
        void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.clear(); }
        double getTailLengthSeconds() const override                 { return 0.0; }
        bool acceptsMidi() const override                            { return true; }
        bool producesMidi() const override                           { return false; }
        juce::AudioProcessorEditor* createEditor() override          { return nullptr; }
        bool hasEditor() const override                              { return false; }
        int getNumPrograms() override                                { return 1; }
        int getCurrentProgram() override                             { return 0; }
        void setCurrentProgram (int) override                        {}
        const juce::String getProgramName (int) override             { return {}; }
        void changeProgramName (int, const juce::String&) override   {}
        void getStateInformation (juce::MemoryBlock&) override       {}
        void setStateInformation (const void*, int) override         {}
    };
}

TEST (EmptyState, ReplyIsZeroDotAndTheSavedFileIsKept)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile saved (".bin");
    const juce::MemoryBlock earlier ("earlier state", 13);
    ASSERT_TRUE (saved.getFile().replaceWithData (earlier.getData(), earlier.getSize()));

    Host host;
    host.plugin = std::make_unique<StatelessInstrument>();
    host.stateFile = saved.getFile();

    testing::internal::CaptureStdout();
    host.sendState();
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "{\"ok\": true, \"state\": \"0.\"}\n");

    juce::MemoryBlock after;
    ASSERT_TRUE (saved.getFile().loadFileAsData (after));
    EXPECT_EQ (after, earlier);
}
