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
    // JUCE compares full paths as the platform's file systems name files
    // (case-blind on Windows and macOS); getChildFile resolves a relative
    // path, "." and ".." the same way for both.
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    return workingDirectory.getChildFile (first) == workingDirectory.getChildFile (second);
}
}
