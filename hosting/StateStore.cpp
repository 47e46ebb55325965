#include "app/Host.h"

#include "hosting/StateText.h"

#include <iostream>

bool Host::restoreStateFromMessage (const juce::var& command)
{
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
    if (plugin == nullptr || stateFile == juce::File())
        return;

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    // An empty state never replaces a saved one.
    if (state.isEmpty())
        return;

    stateFile.getParentDirectory().createDirectory();

    // replaceWithData writes a temporary file and moves it into place, so a
    // failed write leaves the previous state intact.
    if (! stateFile.replaceWithData (state.getData(), state.getSize()))
        std::cerr << "Failed to save VST state" << std::endl;
}
