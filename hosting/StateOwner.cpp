#include "hosting/StateOwner.h"

#include <cstring>

namespace StateOwner
{
bool namesAnotherPlugin (const void* state, size_t size, const juce::AudioPluginInstance& plugin)
{
    constexpr size_t idOffset = 16;   // magic, size, chunk magic, version

    const auto description = plugin.getPluginDescription();

    if (description.pluginFormatName != "VST" || size < idOffset + 4 || std::memcmp (state, "CcnK", 4) != 0)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (state);
    const auto id = (juce::int32) juce::ByteOrder::bigEndianInt (bytes + idOffset);
    return id != description.uniqueId;
}
}
