#include "hosting/Vst2Opening.h"

#include <juce_core/juce_core.h>

#include <atomic>

// The VST2 types exactly as JUCE's VST2 host declares them (in a namespace
// Vst2 of their own, from the same headers), so that a function of ours
// that JUCE calls through one of its pointers, or the other way round, has
// the very type the pointer says.
namespace Vst2
{
struct AEffect;
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
}

namespace
{
    using namespace Vst2;

    using EntryPoint = AEffect* (VSTCALLBACK*) (audioMasterCallback);

    /** The type of JUCE's own host callback (its `audioMaster`). */
    using JucesCallback = juce::pointer_sized_int (VSTCALLBACK*) (AEffect*, juce::int32, juce::int32,
                                                                    juce::pointer_sized_int, void*, float);

    constexpr VstInt32 effectMagic = 0x56737450; // 'VstP'

    // JUCE's own host callback, the same function for every plugin.
    std::atomic<JucesCallback> jucesCallback { nullptr };

    // JUCE's own answers until a device format is given.
    std::atomic<double> openingRate { 44100.0 };
    std::atomic<int> openingBlockSize { 512 };

    /** Any thread (a plugin asks from wherever it runs): the host callback
        the plugin is given. JUCE keeps its instance in resvd2 once it is
        attached, and answers for it from then on. */
    VstIntPtr VSTCALLBACK answerPlugin (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        if (effect == nullptr || effect->resvd2 == 0)
        {
            if (opcode == audioMasterGetSampleRate)
                return (VstIntPtr) openingRate.load();

            if (opcode == audioMasterGetBlockSize)
                return (VstIntPtr) openingBlockSize.load();
        }

        return (VstIntPtr) jucesCallback.load() (effect, opcode, index, (juce::pointer_sized_int) value, ptr, opt);
    }

    /** What stands between JUCE and a plugin's dispatcher, kept in the
        AEffect's resvd1 (reserved for its host; JUCE does not use it).

        A plugin may hand out the same AEffect from every call of its entry
        point (one static AEffect, set up at the first call only): the AEffect
        then keeps our dispatcher and this record across JUCE's instances, and
        may be held by two of them at once. The record therefore counts the
        instances made from its AEffect and lives until the last one closes;
        then the AEffect gets its own dispatcher back before the plugin sees
        effClose, so that the next call of the entry point finds it as the
        plugin left it, and wraps it again. */
    struct Opening
    {
        AEffectDispatcherProc pluginsDispatcher;
        int instances = 1;    // message thread: entry point calls and effClose
        bool opened = false;  // effOpen only comes from the message thread
    };

    /** Any thread: the plugin's dispatcher, with every effOpen after the first
        one left out, and effClose passed on only for the last instance. */
    VstIntPtr VSTCALLBACK dispatchOpeningOnce (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        auto* opening = reinterpret_cast<Opening*> (effect->resvd1);
        const auto pluginsDispatcher = opening->pluginsDispatcher;

        if (opcode == effOpen)
        {
            if (opening->opened)
                return 0;

            opening->opened = true;
        }

        if (opcode != effClose)
            return pluginsDispatcher (effect, opcode, index, value, ptr, opt);

        // Message thread (JUCE closes an instance there). Another instance
        // still plays this AEffect: the plugin must not close it under it.
        if (--opening->instances > 0)
            return 1;

        // The last one: the AEffect is left as the plugin made it (and without
        // JUCE's instance, which is going) while it is still the plugin's to
        // read; the plugin may free it in effClose, so it is not touched after.
        effect->dispatcher = pluginsDispatcher;
        effect->resvd1 = 0;
        effect->resvd2 = 0;
        delete opening;
        return pluginsDispatcher (effect, opcode, index, value, ptr, opt);
    }
}

namespace Vst2Opening
{
void* callEntryPoint (AnyFunction entryPoint, AnyFunction jucesHostCallback)
{
    jucesCallback = reinterpret_cast<JucesCallback> (jucesHostCallback);

    auto* effect = reinterpret_cast<EntryPoint> (entryPoint) (&answerPlugin);

    // JUCE drops an AEffect without the magic number without closing it.
    if (effect == nullptr || effect->magic != effectMagic)
        return effect;

    // The same AEffect again, while an instance made from it is open: one
    // more instance that will close it.
    if (effect->dispatcher == &dispatchOpeningOnce)
        ++reinterpret_cast<Opening*> (effect->resvd1)->instances;
    else
    {
        effect->resvd1 = reinterpret_cast<VstIntPtr> (new Opening { effect->dispatcher });
        effect->dispatcher = &dispatchOpeningOnce;
    }

    return effect;
}

void useDeviceFormat (double sampleRate, int blockSize)
{
    openingRate = sampleRate;
    openingBlockSize = blockSize;
}
}
