#include "hosting/PluginPrograms.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
    /** The command's "index" as a whole number, if it is one (JSON may carry 3 or 3.0). */
    std::optional<int> wholeIndex (const juce::var& index)
    {
        if (index.isInt() || index.isInt64())
        {
            const auto value = (juce::int64) index;
            return value >= 0 && value <= std::numeric_limits<int>::max() ? std::optional<int> ((int) value) : std::nullopt;
        }

        if (index.isDouble())
        {
            const auto value = (double) index;
            return value >= 0 && value <= std::numeric_limits<int>::max() && value == std::floor (value)
                     ? std::optional<int> ((int) value) : std::nullopt;
        }

        return std::nullopt;
    }
}

namespace PluginPrograms
{
const juce::String& noSuchProgram()
{
    static const auto text = juce::String::fromUTF8 ("Programa inexistente.");
    return text;
}

juce::var listReply (juce::AudioProcessor& plugin)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::Array<juce::var> names;
    const auto count = plugin.getNumPrograms();

    for (int i = 0; i < count; ++i)
        names.add (plugin.getProgramName (i));

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("programs", names);
    reply->setProperty ("current", count > 0 ? juce::var (plugin.getCurrentProgram()) : juce::var());
    return juce::var (reply);
}

juce::var select (juce::AudioProcessor& plugin, const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* reply = new juce::DynamicObject();
    const auto index = wholeIndex (command["index"]);

    if (! index.has_value() || *index >= plugin.getNumPrograms())
    {
        reply->setProperty ("ok", false);
        reply->setProperty ("error", noSuchProgram());
        return juce::var (reply);
    }

    plugin.setCurrentProgram (*index);
    reply->setProperty ("ok", true);
    reply->setProperty ("name", plugin.getProgramName (*index));
    return juce::var (reply);
}
}
