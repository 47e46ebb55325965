#include "hosting/StateFileNaming.h"

namespace StateFileNaming
{
juce::uint64 pathHash (const juce::String& pluginPath)
{
    juce::uint64 hash = 0;

    for (auto p = pluginPath.getCharPointer(); ! p.isEmpty();)
    {
        auto c = (juce::uint32) p.getAndAdvance();

        if (c > 0xffff)
            c &= 0xffff;

        // Only A-Z change case: the key must not depend on the machine's locale.
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';

        hash = hash * 101 + c;
    }

    return hash;
}

juce::String fileNameFor (const juce::String& pluginPath)
{
    return juce::String::toHexString (pathHash (pluginPath)) + ".bin";
}

juce::File stateFileFor (const juce::String& stateDirectory, const juce::String& pluginPath)
{
    if (stateDirectory.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile (stateDirectory)
                                                   .getChildFile (fileNameFor (pluginPath));
}
}
