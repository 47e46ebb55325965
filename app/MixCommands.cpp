#include "app/MixCommands.h"

#include <cmath>

namespace
{
    float clampedSetting (const juce::var& value, float lowest, float highest)
    {
        auto v = (float) (double) value;

        if (std::isnan (v))
            return 0.0f;

        if (v < lowest)
            v = lowest;
        else if (v > highest)
            v = highest;

        return v;
    }

    // Integer conversion as juce::var does it, truncating toward zero, but
    // without the undefined behaviour of casting an out-of-range double.
    juce::uint8 lowByte (const juce::var& value)
    {
        if (value.isDouble())
        {
            const auto d = std::trunc ((double) value);
            constexpr auto limit = 9.2e18;
            return (d > -limit && d < limit) ? (juce::uint8) ((juce::int64) d & 0xff) : 0;
        }

        return (juce::uint8) ((juce::int64) value & 0xff);
    }
}

MixSettings mixSettingsFromCommand (const juce::var& command)
{
    return { clampedSetting (command["volume"], 0.0f, 1.0f),
             clampedSetting (command["pan"], -1.0f, 1.0f),
             (bool) command["weight"] };
}

std::optional<std::array<juce::uint8, 3>> midiBytesFromCommand (const juce::var& command)
{
    const auto* data = command["data"].getArray();

    if (data == nullptr || data->size() < 3)
        return std::nullopt;

    return std::array<juce::uint8, 3> { lowByte (data->getReference (0)),
                                        lowByte (data->getReference (1)),
                                        lowByte (data->getReference (2)) };
}
