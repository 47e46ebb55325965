#include "app/Host.h"

#include "hosting/StateText.h"

#include <iostream>

namespace
{
    /** Replaces a file with new content only once all of it is written: the
        bytes go to a hidden temporary file beside the target, which is moved
        into place. (JUCE's File::replaceWithData moves the temporary file
        even when writing it failed, so a full disk would leave a cut-off
        state where a good one was.) */
    bool replaceFileCompletely (const juce::File& target, const juce::MemoryBlock& content)
    {
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk() || ! out.write (content.getData(), content.getSize()))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return temporary.overwriteTargetFileWithTemporary();
    }
}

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

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    // An empty state never replaces a saved one.
    if (state.isEmpty())
        return;

    stateFile.getParentDirectory().createDirectory();

    if (! replaceFileCompletely (stateFile, state))
        std::cerr << "Failed to save VST state" << std::endl;
}
