#include "app/Host.h"

#include "app/CompleteFile.h"
#include "hosting/StateText.h"

#include <iostream>

bool Host::restoreStateFromMessage (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* object = command.getDynamicObject();

    if (object == nullptr || ! object->hasProperty ("state"))
        return false;

    const auto& text = object->getProperty ("state");

    if (! text.isString())
        return false;

    auto state = StateText::decode (text.toString());

    if (! state)
        return false;

    plugin->setStateInformation (state->bytes.get(), state->size);
    return true;
}

void Host::saveState()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (plugin == nullptr || stateFile == juce::File())
        return;

    letParameterChangesSettle();

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    // An empty state never replaces a saved one.
    if (state.isEmpty())
        return;

    stateFile.getParentDirectory().createDirectory();

    if (! CompleteFile::replaceWithData (stateFile, state.getData(), state.getSize()))
        std::cerr << "Failed to save VST state" << std::endl;
}
