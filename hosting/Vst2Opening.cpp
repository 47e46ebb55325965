#include "hosting/Vst2Opening.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <atomic>

namespace
{
    using EntryPoint = AEffect* (VSTCALLBACK*) (audioMasterCallback);

    constexpr VstInt32 effectMagic = 0x56737450; // 'VstP'

    // JUCE's own host callback, the same function for every plugin.
    std::atomic<audioMasterCallback> jucesCallback { nullptr };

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

        return jucesCallback.load() (effect, opcode, index, value, ptr, opt);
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
    jucesCallback = reinterpret_cast<audioMasterCallback> (jucesHostCallback);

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
