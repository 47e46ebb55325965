#include "hosting/PluginPaths.h"

namespace PluginPaths
{
juce::String withoutTrailingSeparators (const juce::String& path)
{
   #if JUCE_WINDOWS
    const auto separators = "\\/";
   #else
    const auto separators = "/";
   #endif

    auto trimmed = path.trimCharactersAtEnd (separators);

    // "/" (or "C:\") names a folder that has nothing left once trimmed.
    if (trimmed.isEmpty() || trimmed.endsWithChar (':'))
        return path;

    return trimmed;
}

bool nameTheSameFile (const juce::String& first, const juce::String& second)
{
    // The texts as the file systems compare names: Windows and macOS without
    // case, Linux with it. Another text for the same file (a relative path,
    // other separators) stays another path, with a state file of its own.
   #if JUCE_LINUX || JUCE_BSD
    return first == second;
   #else
    return first.equalsIgnoreCase (second);
   #endif
}
}
