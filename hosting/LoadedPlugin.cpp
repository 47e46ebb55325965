#include "hosting/LoadedPlugin.h"

#include "hosting/PluginParameters.h"
#include "hosting/PluginPaths.h"
#include "hosting/PluginPrograms.h"
#include "hosting/StateOwner.h"
#include "hosting/StateStore.h"
#include "hosting/StateText.h"
#include "support/ExpectedJuceAssertion.h"
#include "support/LoopWakeUp.h"

#include <iostream>

LoadedPlugin::LoadedPlugin() = default;

LoadedPlugin::~LoadedPlugin()
{
    unload();
}

bool LoadedPlugin::isSameType (const juce::String& path, const juce::String& id) const
{
    return instance != nullptr && PluginPaths::nameTheSameFile (pluginPath, path)
        && (id.isEmpty() ? pluginIsFirstType : id == pluginId);
}

void LoadedPlugin::replace (std::unique_ptr<juce::AudioPluginInstance> next, const juce::String& path,
                            const juce::String& typeId, bool isFirstType, const juce::File& stateFileToUse)
{
    JUCE_ASSERT_MESSAGE_THREAD

    retire (std::move (instance));
    instance = std::move (next);
    instance->enableAllBuses();
    pluginPath = path;
    pluginId = typeId;
    pluginIsFirstType = isFirstType;
    stateFile = stateFileToUse;
    standIns = PluginParameters::midiControllerStandInsOf (*instance);

    // Before it plays and before its state is given to it: the walk puts the
    // plugin back as it was, and nothing it selects meanwhile is heard.
    programNames = PluginPrograms::learnNames (*instance);
}

bool LoadedPlugin::applyStateText (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto state = StateText::decode (text);
    return state.has_value() && applyState (*state, "the state text given");
}

void LoadedPlugin::applySavedState()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (stateFile == juce::File())
        return;

    if (const auto saved = StateStore::read (stateFile))
        applyState (*saved, "the state file " + stateFile.getFullPathName());
}

bool LoadedPlugin::applyState (const StateText::Decoded& state, const juce::String& whereFrom)
{
    if (StateOwner::namesAnotherPlugin (state.bytes.get(), (size_t) state.size, *instance))
    {
        std::cerr << "Not applied: " << whereFrom << " holds another plugin's state than "
                  << instance->getName() << "'s" << std::endl;
        return false;
    }

    // Never while the audio thread is inside the plugin: few plugins guard
    // their state against their own audio callback. Suspending waits for a
    // render under way (the slot renders under the plugin's callback lock)
    // and keeps the next ones silent until the state is in.
    instance->suspendProcessing (true);
    instance->setStateInformation (state.bytes.get(), state.size);
    instance->suspendProcessing (false);
    return true;
}

juce::MemoryBlock LoadedPlugin::currentState() const
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void LoadedPlugin::saveState (const juce::MemoryBlock& state) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (instance == nullptr || stateFile == juce::File())
        return;

    if (! StateStore::write (stateFile, state))
        std::cerr << "Failed to save VST state" << std::endl;
}

void LoadedPlugin::unload()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto expected = vst3RunLoopLeftoverExpected();
    instance.reset();
    retired.clear();
    laterTurn.reset();
}

void LoadedPlugin::retire (std::unique_ptr<juce::AudioPluginInstance> outgoing)
{
    if (outgoing == nullptr)
        return;

    // A wake-up of the message loop can only be found ready at the start of a
    // later turn. Its callback may run in the same turn as the command that
    // retired a plugin, after it, so it destroys only what was retired before
    // its previous call (LaterTurnDisposal), and asks for one more turn while
    // anything is left.
    if (laterTurn == nullptr)
        laterTurn = std::make_unique<LoopWakeUp> ([this]
        {
            const auto expected = vst3RunLoopLeftoverExpected();

            if (retired.advance())
                laterTurn->wake();
        });

    if (laterTurn->isReady())
    {
        retired.add (std::move (outgoing));
        laterTurn->wake();
        return;
    }

    // Without such a loop (Windows), or out of descriptors: at once.
    const auto expected = vst3RunLoopLeftoverExpected();
    outgoing.reset();
}
