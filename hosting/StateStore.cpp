#include "hosting/StateStore.h"

#include "support/CompleteFile.h"
#include "support/RegularFile.h"

namespace StateStore
{
std::optional<StateText::Decoded> read (const juce::File& stateFile)
{
    // A file larger than a plugin can be handed is refused unread, like a
    // state text with an impossible count; so is anything but a regular file.
    const auto file = RegularFile::read (stateFile, StateText::maxStateBytes);

    if (! file)
        return std::nullopt;

    const auto& saved = *file;

    StateText::Decoded state;
    state.size = (int) saved.getSize();
    state.bytes.calloc ((size_t) state.size + 1);
    saved.copyTo (state.bytes.get(), 0, saved.getSize());
    return state;
}

bool write (const juce::File& stateFile, const juce::MemoryBlock& state)
{
    if (state.isEmpty())
        return true;

    stateFile.getParentDirectory().createDirectory();
    return CompleteFile::replaceWithData (stateFile, state.getData(), state.getSize());
}
}
