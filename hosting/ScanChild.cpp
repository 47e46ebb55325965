#include "hosting/ScanChild.h"

#include <cstring>

namespace ScanChild
{
juce::String describe (const Ending& ending, const juce::String& pluginPath, int timeoutMs)
{
    const auto scan = "Plugin scan of \"" + pluginPath + "\": ";

    switch (ending.kind)
    {
        case Ending::Kind::exited:
            if (ending.code == 0)
                return {};

           #if JUCE_WINDOWS
            return scan + "the scan process ended with code 0x" + juce::String::toHexString ((juce::uint32) ending.code);
           #else
            return scan + "the scan process exited with status " + juce::String (ending.code);
           #endif

        case Ending::Kind::reapedElsewhere:
            return {};

        case Ending::Kind::signalled:
           #if JUCE_WINDOWS
            return scan + "the scan process was ended by signal " + juce::String (ending.code);
           #else
            return scan + "the scan process was ended by signal " + juce::String (ending.code)
                        + " (" + juce::String (::strsignal (ending.code)) + ")";
           #endif

        case Ending::Kind::abandoned:
            return scan + "the host is ending: the scan process was ended, or not started";

        case Ending::Kind::timedOut:
            return scan + "the scan process took longer than " + juce::String (timeoutMs / 1000) + " s and was ended";

        case Ending::Kind::notStarted:
           #if JUCE_WINDOWS
            return scan + "the scan process could not be started (Windows error " + juce::String (ending.code) + ")";
           #else
            return scan + "the scan process could not be started: " + juce::String (std::strerror (ending.code));
           #endif
    }

    return {};
}
}
