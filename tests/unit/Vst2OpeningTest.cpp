// The VST2 opening wrapper (hosting/Vst2Opening.cpp) with a plugin that hands
// out one static AEffect from every call of its entry point, as some plugins
// in the field do: instances made one after the other, and two at once.

#include "hosting/Vst2Opening.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace Vst2
{
struct AEffect;
#include "hosting/vst2/pluginterfaces/vst2.x/aeffect.h"
#include "hosting/vst2/pluginterfaces/vst2.x/aeffectx.h"
}

namespace
{
    using namespace Vst2;

    /** The plugin: one AEffect, set up at the first call of its entry point
        only; it counts what reaches its dispatcher. */
    struct StaticPlugin
    {
        static inline AEffect effect {};
        static inline int opens = 0, closes = 0, others = 0;

        static VstIntPtr VSTCALLBACK dispatch (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
        {
            if (opcode == effOpen)
                ++opens;
            else if (opcode == effClose)
                ++closes;
            else
                ++others;

            return 1;
        }

        static AEffect* VSTCALLBACK entryPoint (audioMasterCallback)
        {
            if (effect.magic == 0)
            {
                effect.magic = 0x56737450; // 'VstP'
                effect.dispatcher = &dispatch;
            }

            return &effect;
        }

        static void reset()
        {
            effect = {};
            opens = closes = others = 0;
        }
    };

    VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

    /** An instance as JUCE makes one: the entry point, then effOpen twice. */
    AEffect* makeInstance()
    {
        auto* effect = static_cast<AEffect*> (Vst2Opening::callEntryPoint (
            reinterpret_cast<Vst2Opening::AnyFunction> (&StaticPlugin::entryPoint),
            reinterpret_cast<Vst2Opening::AnyFunction> (&hostCallback)));
        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0);
        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0);
        return effect;
    }

    void close (AEffect* effect)   { effect->dispatcher (effect, effClose, 0, 0, nullptr, 0); }
    void use (AEffect* effect)     { effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0); }

    class Vst2OpeningWithStaticEffect : public ::testing::Test
    {
    protected:
        void SetUp() override    { StaticPlugin::reset(); }
        void TearDown() override { StaticPlugin::reset(); }
    };
}

TEST_F (Vst2OpeningWithStaticEffect, OneInstanceAfterAnotherIsOpenedAndClosedEachTime)
{
    for (int round = 1; round <= 3; ++round)
    {
        auto* effect = makeInstance();
        use (effect);
        close (effect);

        // Closed for good: the AEffect is the plugin's own again, as the next
        // call of its entry point must find it.
        EXPECT_EQ (effect->dispatcher, &StaticPlugin::dispatch) << "round " << round;
        EXPECT_EQ (effect->resvd1, 0) << "round " << round;
        EXPECT_EQ (StaticPlugin::opens, round);
        EXPECT_EQ (StaticPlugin::closes, round);
        EXPECT_EQ (StaticPlugin::others, round);
    }
}

TEST_F (Vst2OpeningWithStaticEffect, TwoInstancesAtOnceCloseThePluginWithTheLastOne)
{
    // JUCE attaches each instance to the AEffect (resvd2); the last attached
    // is the one alive when the AEffect is finally closed.
    auto* first = makeInstance();
    first->resvd2 = 1;
    auto* second = makeInstance();
    second->resvd2 = 2;
    ASSERT_EQ (first, second);

    close (first);
    EXPECT_EQ (StaticPlugin::closes, 0);   // the second still plays it
    use (second);
    EXPECT_EQ (StaticPlugin::others, 1);

    close (second);
    EXPECT_EQ (StaticPlugin::opens, 1);
    EXPECT_EQ (StaticPlugin::closes, 1);
    EXPECT_EQ (second->dispatcher, &StaticPlugin::dispatch);
    EXPECT_EQ (second->resvd2, 0);         // no instance of JUCE's left attached

    // And made again after that, it opens as new.
    auto* third = makeInstance();
    close (third);
    EXPECT_EQ (StaticPlugin::opens, 2);
    EXPECT_EQ (StaticPlugin::closes, 2);
}
