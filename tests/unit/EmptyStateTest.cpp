// "state" for a plugin whose state is empty. Neither plugin format's host
// (JUCE wraps a VST3 state in XML and a VST2 state in a bank header) ever hands
// over an empty state, so no plugin file can show this end to end: a host
// object is given an instance that gives none.

#include "HostTestAccess.h"
#include "PlayerRig.h"

#include <gtest/gtest.h>

namespace
{
    /** An instrument whose state is no bytes at all. */
    struct StatelessInstrument : playerrig::InertProcessor<juce::AudioPluginInstance>
    {
        StatelessInstrument() : InertProcessor (2) {}

        void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }
    };
}

TEST (EmptyState, ReplyIsZeroDotAndTheSavedFileIsKept)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile saved (".bin");
    const juce::MemoryBlock earlier ("earlier state", 13);
    ASSERT_TRUE (saved.getFile().replaceWithData (earlier.getData(), earlier.getSize()));

    const auto host = HostTestAccess::makeHost();
    HostTestAccess::install (*host, std::make_unique<StatelessInstrument>(), saved.getFile());

    testing::internal::CaptureStdout();
    host->handleCommand (juce::JSON::parse ("{\"type\": \"state\"}"), 0.0);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "{\"ok\": true, \"state\": \"0.\"}\n");

    juce::MemoryBlock after;
    ASSERT_TRUE (saved.getFile().loadFileAsData (after));
    EXPECT_EQ (after, earlier);
}
