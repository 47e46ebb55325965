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
        AEffect's resvd1 (reserved for its host; JUCE does not use it). */
    struct Opening
    {
        AEffectDispatcherProc pluginsDispatcher;
        bool opened = false; // effOpen only comes from the message thread
    };

    /** Any thread: the plugin's dispatcher, with every effOpen after the first
        one left out. */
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

        // The plugin frees its AEffect in effClose: it is not touched after.
        const auto result = pluginsDispatcher (effect, opcode, index, value, ptr, opt);
        delete opening;
        return result;
    }
}

namespace Vst2Opening
{
void* callEntryPoint (AnyFunction entryPoint, AnyFunction jucesHostCallback)
{
    jucesCallback = reinterpret_cast<JucesCallback> (jucesHostCallback);

    auto* effect = reinterpret_cast<EntryPoint> (entryPoint) (&answerPlugin);

    // JUCE drops an AEffect without the magic number without closing it. (A
    // plugin that hands out the same AEffect again already has ours.)
    if (effect != nullptr && effect->magic == effectMagic && effect->dispatcher != &dispatchOpeningOnce)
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
