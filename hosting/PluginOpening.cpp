#include "hosting/PluginOpening.h"

#include "hosting/InstrumentRule.h"
#include "hosting/KeptModules.h"
#include "hosting/LoadTexts.h"
#include "hosting/PluginListing.h"
#include "hosting/PluginScanner.h"
#include "hosting/Vst2Opening.h"
#include "support/EndingRequest.h"

namespace PluginOpening
{
FoundType findType (const juce::String& path, const juce::String& id)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::OwnedArray<juce::PluginDescription> types;
    const auto scan = PluginScanner::findTypesInChildProcess (path, types);

    for (int i = 0; i < types.size(); ++i)
        if (id.isEmpty() || PluginListing::identifierOf (*types[i]) == id)
            return { std::unique_ptr<juce::PluginDescription> (types.removeAndReturn (i)), i == 0, {} };

    return { nullptr, false, scan == PluginScanner::Outcome::timedOut  ? LoadTexts::tookTooLong
                           : scan == PluginScanner::Outcome::crashed   ? LoadTexts::crashedOpening
                           : scan == PluginScanner::Outcome::abandoned ? LoadTexts::hostEnding
                                                                        : LoadTexts::noPluginFound };
}

Opened open (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& type,
             double sampleRate, int blockSize)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The process is ending: an opening started now (seconds, for a large
    // instrument) would hold the ending up.
    if (EndingRequest::requested())
        return { nullptr, LoadTexts::hostEnding };

    juce::String error;
    Vst2Opening::useDeviceFormat (sampleRate, blockSize);
    auto instance = formats.createPluginInstance (type, sampleRate, blockSize, error);

    if (instance == nullptr)
        return { nullptr, error };

    KeptModules::keepLoaded (type);

    if (! InstrumentRule::canPlay (*instance))
        return { nullptr, LoadTexts::notAnInstrument };

    return { std::move (instance), {} };
}
}
