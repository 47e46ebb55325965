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

    // The run of stand-ins JUCE's VST3 wrapper adds: 16 channels of 130
    // controllers (128, channel pressure and pitch bend).
    constexpr int standInChannels = 16;
    constexpr int standInControllers = 130;

    /** A whole number written as decimal digits only, as a VST3 ParamID's text. */
    std::optional<juce::int64> digitsValue (const juce::String& text)
    {
        if (text.isEmpty() || text.length() > 10 || ! text.containsOnly ("0123456789"))
            return std::nullopt;

        return text.getLargeIntValue();
    }

    /** The place in the run a stand-in's name gives ("MIDI CC 3|7": 3 * 130 + 7),
        or nothing for a name of another form. */
    std::optional<int> placeNamed (const juce::String& name)
    {
        static const juce::String prefix ("MIDI CC ");

        if (! name.startsWith (prefix))
            return std::nullopt;

        const auto rest = name.substring (prefix.length());
        const auto bar = rest.indexOfChar ('|');

        if (bar < 0)
            return std::nullopt;

        const auto channel = digitsValue (rest.substring (0, bar));
        const auto controller = digitsValue (rest.substring (bar + 1));

        if (! channel || ! controller || *channel >= standInChannels || *controller >= standInControllers)
            return std::nullopt;

        return (int) (*channel * standInControllers + *controller);
    }

    /** Where in the run `parameter` would stand, by its flags and name alone;
        nothing for a parameter that cannot be a stand-in. */
    std::optional<int> candidatePlace (juce::AudioProcessorParameter& parameter)
    {
        if (parameter.isAutomatable() || parameter.getNumSteps() != juce::AudioProcessor::getDefaultNumParameterSteps())
            return std::nullopt;

        return placeNamed (parameter.getName (64));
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

std::vector<bool> midiControllerStandIns (const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    std::vector<bool> standIns ((size_t) parameters.size(), false);
    std::vector<std::optional<int>> places;
    std::optional<juce::int64> offset;

    places.reserve ((size_t) parameters.size());

    for (auto* parameter : parameters)
    {
        places.push_back (candidatePlace (*parameter));

        if (places.back() == 0 && ! offset)
            offset = digitsValue (identifierOf (*parameter).toString());
    }

    if (! offset)
        return standIns;

    for (size_t i = 0; i < places.size(); ++i)
    {
        if (! places[i])
            continue;

        const auto id = digitsValue (identifierOf (*parameters[(int) i]).toString());
        standIns[i] = id && *id == *offset + *places[i];
    }

    return standIns;
}

std::vector<bool> midiControllerStandInsOf (juce::AudioProcessor& plugin)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin);

    if (instance == nullptr || instance->getPluginDescription().pluginFormatName != "VST3")
        return std::vector<bool> ((size_t) plugin.getParameters().size(), false);

    return midiControllerStandIns (plugin.getParameters());
}

juce::var listReply (juce::AudioProcessor& plugin, const std::vector<bool>& standIns)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    const auto* bypass = plugin.getBypassParameter();
    juce::Array<juce::var> list;

    for (auto* parameter : plugin.getParameters())
    {
        const auto index = parameter->getParameterIndex();

        if (juce::isPositiveAndBelow (index, (int) standIns.size()) && standIns[(size_t) index])
            continue;

        const auto steps = parameter->getNumSteps();

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("index", index);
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

bool apply (juce::AudioProcessor& plugin, const juce::var& command, const std::vector<bool>& standIns,
            juce::AudioProcessorParameter** applied)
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

    // A controller's stand-in is for "midi" to move: not a knob of the plugin's.
    const auto index = parameter->getParameterIndex();

    if (juce::isPositiveAndBelow (index, (int) standIns.size()) && standIns[(size_t) index])
        return false;

    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) (double) value));

    if (applied != nullptr)
        *applied = parameter;

    return true;
}

juce::var changeEvent (juce::AudioProcessorParameter& parameter)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* event = new juce::DynamicObject();
    event->setProperty ("event", "parameter");
    event->setProperty ("index", parameter.getParameterIndex());
    event->setProperty ("id", identifierOf (parameter));
    event->setProperty ("value", shortestNumber (parameter.getValue()));
    event->setProperty ("text", parameter.getCurrentValueAsText());
    return juce::var (event);
}
}
