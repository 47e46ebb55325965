// The plugin slot on a real audio thread of the test's own: a plugin's start-up
// and shut-down never hold up a block, and a plugin stuck in its render is
// given up on rather than waited for. Also the rules that judge a stuck render
// and a recording that lost time.

#include "PlayerRig.h"
#include "audio/CallbackTiming.h"
#include "audio/PluginSlot.h"
#include "audio/PluginWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace playerrig;

namespace
{
    constexpr int deviceOutputs = 2;

    /** Calls the slot as a device would, as fast as it can, on a thread of its own. */
    struct AudioThread
    {
        explicit AudioThread (PluginSlot& slotToRender)
            : slot (slotToRender), thread ([this] { run(); }) {}

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

        void run()
        {
            std::vector<float> left (testBlock), right (testBlock);
            float* outputs[] = { left.data(), right.data() };
            juce::MidiBuffer midi;

            while (running)
            {
                slot.render (outputs, deviceOutputs, testBlock, midi);
                blocks.fetch_add (1);
                std::this_thread::yield();
            }
        }

        /** Waits until the thread has run `count` more blocks; false if it did not within 10 s. */
        bool runsMoreBlocks (int count) const
        {
            const auto target = blocks.load() + count;
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

            while (blocks.load() < target)
            {
                if (juce::Time::getMillisecondCounterHiRes() > deadline)
                    return false;

                std::this_thread::yield();
            }

            return true;
        }

        PluginSlot& slot;
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };

    /** A plugin that, while being prepared or released, checks that blocks go on meanwhile. */
    struct WatchfulPlugin : InertProcessor<juce::AudioProcessor>
    {
        WatchfulPlugin() : InertProcessor (deviceOutputs) {}

        void prepareToPlay (double, int) override  { if (audio != nullptr) blocksWhilePreparing = audio->runsMoreBlocks (20); }
        void releaseResources() override           { if (audio != nullptr) blocksWhileReleasing = audio->runsMoreBlocks (20); }

        const AudioThread* audio = nullptr;
        bool blocksWhilePreparing = false, blocksWhileReleasing = false;
    };

    /** A plugin whose render can be held, as a plugin caught in a loop is. */
    struct HoldingPlugin : InertProcessor<juce::AudioProcessor>
    {
        HoldingPlugin() : InertProcessor (deviceOutputs) {}

        using InertProcessor::processBlock;   // the double-precision form stays JUCE's

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            buffer.clear();

            if (hold)
            {
                entered.signal();
                release.wait (-1);
            }
        }

        std::atomic<bool> hold { false };
        juce::WaitableEvent entered, release;
    };
}

TEST (PluginSlot, BlocksGoOnWhileAPluginIsPreparedAndWhileOneIsReleased)
{
    PluginSlot slot;
    slot.deviceStarting (testRate, testBlock, deviceOutputs);

    WatchfulPlugin first, second;
    AudioThread audio (slot);
    first.audio = second.audio = &audio;

    ASSERT_TRUE (slot.hold (&first, std::chrono::seconds (1)));
    EXPECT_TRUE (first.blocksWhilePreparing);

    ASSERT_TRUE (slot.hold (&second, std::chrono::seconds (1)));
    EXPECT_TRUE (second.blocksWhilePreparing);
    EXPECT_TRUE (first.blocksWhileReleasing);

    ASSERT_TRUE (slot.hold (nullptr, std::chrono::seconds (1)));
    EXPECT_TRUE (second.blocksWhileReleasing);
}

TEST (PluginSlot, APluginStuckInItsRenderIsGivenUpOnAndKeptUntilItReturns)
{
    PluginSlot slot;
    slot.deviceStarting (testRate, testBlock, deviceOutputs);

    HoldingPlugin stuck;
    WatchfulPlugin next;
    ASSERT_TRUE (slot.hold (&stuck, std::chrono::seconds (1)));

    stuck.hold = true;
    AudioThread audio (slot);
    ASSERT_TRUE (stuck.entered.wait (10000));

    const auto before = slot.progress();
    EXPECT_TRUE (before.inside);

    EXPECT_FALSE (slot.hold (&next, std::chrono::milliseconds (100)));
    EXPECT_FALSE (slot.hold (nullptr, std::chrono::milliseconds (100)));
    EXPECT_EQ (slot.progress().rendersBegun, before.rendersBegun);

    stuck.hold = false;
    stuck.release.signal();
    EXPECT_TRUE (slot.hold (nullptr, std::chrono::seconds (10)));
    EXPECT_FALSE (slot.progress().inside);
}

TEST (PluginSlot, RendersThePluginOnlyWhileADeviceRuns)
{
    PluginSlot slot;
    SignalSource source (deviceOutputs);
    std::vector<float> left (testBlock, 1.0f), right (testBlock, 1.0f);
    float* outputs[] = { left.data(), right.data() };
    juce::MidiBuffer midi;

    ASSERT_TRUE (slot.hold (&source, std::chrono::seconds (1)));
    EXPECT_FALSE (slot.render (outputs, deviceOutputs, testBlock, midi));
    EXPECT_EQ (left[10], 0.0f);

    slot.deviceStarting (testRate, testBlock, deviceOutputs);
    EXPECT_TRUE (slot.render (outputs, deviceOutputs, testBlock, midi));
    EXPECT_EQ (left[10], SignalSource::signalAt (10));

    slot.deviceStopped();
    EXPECT_FALSE (slot.render (outputs, deviceOutputs, testBlock, midi));
    EXPECT_EQ (left[10], 0.0f);

    ASSERT_TRUE (slot.hold (nullptr, std::chrono::seconds (1)));
}

TEST (StuckRenderJudge, CountsOnlyTheSameRenderSeenUnderWayAndNoLongGap)
{
    struct Look { juce::uint32 renders; bool inside; double at; double expectedInsideFor; };

    const struct { const char* what; std::vector<Look> looks; } cases[] {
        { "renders go on",             { { 1, true, 0.0, 0.0 }, { 2, true, 0.25, 0.0 }, { 3, true, 0.5, 0.0 } } },
        { "no render under way",       { { 4, false, 0.0, 0.0 }, { 4, false, 0.25, 0.0 }, { 4, false, 6.0, 0.0 } } },
        { "the same render, looked at", { { 7, true, 0.0, 0.0 }, { 7, true, 0.25, 0.25 }, { 7, true, 0.5, 0.5 } } },
        { "stopped process: gap capped", { { 7, true, 0.0, 0.0 }, { 7, true, 30.0, StuckRenderJudge::longestCountedGap } } },
        { "a new render starts again", { { 7, true, 0.0, 0.0 }, { 7, true, 0.25, 0.25 }, { 8, true, 0.5, 0.0 } } },
        { "came back, then stuck",      { { 7, true, 0.0, 0.0 }, { 7, false, 0.25, 0.0 }, { 8, true, 0.5, 0.0 }, { 8, true, 0.75, 0.25 } } },
    };

    for (const auto& c : cases)
    {
        StuckRenderJudge judge;

        for (const auto& look : c.looks)
            EXPECT_DOUBLE_EQ (judge.look ({ look.renders, look.inside }, look.at), look.expectedInsideFor) << c.what << " at " << look.at;
    }
}

TEST (StuckRenderJudge, AStuckRenderReachesTheWatchdogsBoundAfterItsTime)
{
    StuckRenderJudge judge;
    auto t = 0.0;

    while (judge.look ({ 3, true }, t) < PluginWatchdog::stuckAfter)
        t += 0.25;

    EXPECT_DOUBLE_EQ (t, PluginWatchdog::stuckAfter);
}

TEST (CallbackTiming, OnlyAGapFarBeyondTheBlockCounts)
{
    const auto block = testBlock / testRate;

    EXPECT_FALSE (CallbackTiming::timeWasLost (0.0, 0.0, 100.0)) << "no block before";
    EXPECT_FALSE (CallbackTiming::timeWasLost (10.0, block, 10.0 + block)) << "on time";
    EXPECT_FALSE (CallbackTiming::timeWasLost (10.0, block, 10.0 + block + 0.2)) << "late by a busy machine's hiccup";
    EXPECT_TRUE (CallbackTiming::timeWasLost (10.0, block, 10.0 + block + CallbackTiming::lostTimeTolerance + 0.01)) << "the device went on without us";
    EXPECT_TRUE (CallbackTiming::timeWasLost (10.0, block, 18.0)) << "a plugin that took 8 s to start";
}
