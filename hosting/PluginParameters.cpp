#include "hosting/PluginParameters.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace
{
    /** A float as the shortest decimal that reads back as the same float, so
        0.1f is written 0.1, not 0.100000001490116. */
    juce::var shortestNumber (float value)
    {
        char text[32];
        const auto result = std::to_chars (text, text + sizeof (text), value);
        return juce::String (text, (size_t) (result.ptr - text)).getDoubleValue();
    }

    juce::var identifierOf (juce::AudioProcessorParameter& parameter)
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
            return hosted->getParameterID();

        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
            return withId->paramID;

        return {};
    }

    juce::AudioProcessorParameter* findById (juce::AudioProcessor& plugin, const juce::String& id)
    {
        for (auto* parameter : plugin.getParameters())
        {
            const auto identifier = identifierOf (*parameter);

            if (! identifier.isVoid() && identifier.toString() == id)
                return parameter;
        }

        return nullptr;
    }

    juce::AudioProcessorParameter* findByIndex (juce::AudioProcessor& plugin, const juce::var& index)
    {
        const auto& parameters = plugin.getParameters();
        double position = -1;

        if (index.isInt() || index.isInt64() || index.isDouble())
            position = (double) index;

        if (! (position >= 0 && position < parameters.size() && position == std::floor (position)))
            return nullptr;

        return parameters[(int) position];
    }

    /** A command's "id" as text: a string as it is, a whole number as digits
        (3, not 3.0); nothing for anything else (true, an object), which names
        no parameter. */
    std::optional<juce::String> idText (const juce::var& id)
    {
        if (id.isString())
            return id.toString();

        if (id.isInt() || id.isInt64())
            return juce::String ((juce::int64) id);

        if (id.isDouble() && std::floor ((double) id) == (double) id && std::abs ((double) id) < 1.0e18)
            return juce::String ((juce::int64) (double) id);

        return std::nullopt;
    }

    bool isFiniteNumber (const juce::var& value)
    {
        return (value.isInt() || value.isInt64() || value.isDouble()) && std::isfinite ((double) value);
    }
}

namespace PluginParameters
{
bool isProgramParameter (juce::AudioProcessor& plugin, juce::AudioProcessorParameter& parameter)
{
    auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin);
    const auto programs = plugin.getNumPrograms();

    if (instance == nullptr || programs < 2 || instance->getPluginDescription().pluginFormatName != "VST3")
        return false;

    return parameter.getNumSteps() == programs
        && juce::roundToInt (parameter.getValue() * (float) (programs - 1)) == plugin.getCurrentProgram();
}

juce::var listReply (juce::AudioProcessor& plugin)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    const auto* bypass = plugin.getBypassParameter();
    juce::Array<juce::var> list;

    for (auto* parameter : plugin.getParameters())
    {
        const auto steps = parameter->getNumSteps();

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("index", parameter->getParameterIndex());
        entry->setProperty ("id", identifierOf (*parameter));
        entry->setProperty ("name", parameter->getName (1024));
        entry->setProperty ("value", shortestNumber (parameter->getValue()));
        entry->setProperty ("text", parameter->getCurrentValueAsText());
        entry->setProperty ("label", parameter->getLabel());
        entry->setProperty ("steps", steps == continuous ? 0 : steps);
        entry->setProperty ("automatable", parameter->isAutomatable());
        entry->setProperty ("program", isProgramParameter (plugin, *parameter));
        entry->setProperty ("bypass", parameter == bypass);
        list.add (juce::var (entry));
    }

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("parameters", list);
    return juce::var (reply);
}

bool apply (juce::AudioProcessor& plugin, const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& value = command["value"];

    if (! isFiniteNumber (value))
        return false;

    // An "id" names the parameter even where the index would name another:
    // the index of a VST3 parameter may change with the plugin's version, its id not.
    auto* object = command.getDynamicObject();
    juce::AudioProcessorParameter* parameter = nullptr;

    if (object == nullptr || ! object->hasProperty ("id"))
        parameter = findByIndex (plugin, command["index"]);
    else if (const auto id = idText (command["id"]))
        parameter = findById (plugin, *id);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) (double) value));
    return true;
}
}
