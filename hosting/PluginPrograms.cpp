#include "hosting/PluginPrograms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

// The VST2 types as JUCE's VST2 host declares them (see Vst2Opening.cpp).
namespace Vst2
{
struct AEffect;
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
}

namespace
{
    /** A program's name as the plugin gives it. JUCE's VST2 host reads the
        name of any program but the current one as UTF-8, whatever its bytes,
        and keeps bytes that are not UTF-8 (Latin-1 names: "Piano\xf6") as
        they are; so those are asked of the plugin here and read as JUCE reads
        the current program's name: as UTF-8 where they are, else as Windows-1252. */
    /** The VST2 plugin's AEffect, or nullptr for a plugin of another format. */
    Vst2::AEffect* effectOf (juce::AudioProcessor& plugin)
    {
        auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin);

        if (instance == nullptr || instance->getPluginDescription().pluginFormatName != "VST")
            return nullptr;

        struct FindEffect : juce::ExtensionsVisitor
        {
            void visitVSTClient (const VSTClient& client) override { effect = reinterpret_cast<Vst2::AEffect*> (client.getAEffectPtr()); }
            Vst2::AEffect* effect = nullptr;
        } found;

        instance->getExtensions (found);
        return found.effect;
    }

    /** A name as a VST2 plugin wrote it into `name`, cut at its end. */
    juce::String nameText (char (&name)[264])
    {
        name[sizeof (name) - 1] = 0;
        return juce::String::createStringFromData (name, (int) std::strlen (name)).trim();
    }

    /** The name of a program other than the current one, asked by its index;
        nothing when the plugin does not answer. */
    std::optional<juce::String> indexedName (Vst2::AEffect& effect, int index)
    {
        char name[264] = {};

        if (effect.dispatcher (&effect, Vst2::effGetProgramNameIndexed, index, -1, name, 0) == 0)
            return std::nullopt;

        return nameText (name);
    }

    juce::String programName (juce::AudioProcessor& plugin, int index)
    {
        auto* effect = index == plugin.getCurrentProgram() ? nullptr : effectOf (plugin);

        if (effect == nullptr)
            return plugin.getProgramName (index);

        return indexedName (*effect, index).value_or (juce::String());
    }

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

juce::var listReply (juce::AudioProcessor& plugin, const juce::StringArray& learntNames)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::Array<juce::var> names;
    const auto count = plugin.getNumPrograms();

    for (int i = 0; i < count; ++i)
    {
        const auto name = programName (plugin, i);
        names.add (name.isEmpty() && i < learntNames.size() ? learntNames[i] : name);
    }

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("programs", names);
    reply->setProperty ("current", count > 0 ? juce::var (plugin.getCurrentProgram()) : juce::var());
    return juce::var (reply);
}

juce::StringArray learnNames (juce::AudioPluginInstance& plugin)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* effect = effectOf (plugin);
    const auto count = plugin.getNumPrograms();

    if (effect == nullptr || count < 2)
        return {};

    const auto original = (int) effect->dispatcher (effect, Vst2::effGetProgram, 0, 0, nullptr, 0);

    // A plugin that names another program than the current one by its index
    // names them all so.
    if (indexedName (*effect, original == 0 ? 1 : 0).has_value())
        return {};

    juce::MemoryBlock before, after;
    plugin.getStateInformation (before);

    std::vector<float> values ((size_t) std::max (0, effect->numParams));

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = effect->getParameter (effect, (Vst2::VstInt32) i);

    juce::StringArray names;
    names.ensureStorageAllocated (count);

    for (int i = 0; i < count; ++i)
    {
        char name[264] = {};
        effect->dispatcher (effect, Vst2::effSetProgram, 0, i, nullptr, 0);
        effect->dispatcher (effect, Vst2::effGetProgramName, 0, 0, name, 0);
        names.add (nameText (name));
    }

    effect->dispatcher (effect, Vst2::effSetProgram, 0, juce::jlimit (0, count - 1, original), nullptr, 0);

    // Its program again may not be all of how it was (amsynth starts with
    // values of its own, not its first program's): its values are given back,
    // and if its state still differs, its state (for amsynth ten times
    // slower than the values).
    for (size_t i = 0; i < values.size(); ++i)
        if (effect->getParameter (effect, (Vst2::VstInt32) i) != values[i])
            effect->setParameter (effect, (Vst2::VstInt32) i, values[i]);

    plugin.getStateInformation (after);

    if (after != before)
        plugin.setStateInformation (before.getData(), (int) before.getSize());

    return names;
}

juce::var changeEvent (juce::AudioProcessor& plugin)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto index = plugin.getCurrentProgram();
    auto* event = new juce::DynamicObject();
    event->setProperty ("event", "program");
    event->setProperty ("index", index);
    event->setProperty ("name", plugin.getProgramName (index));
    return juce::var (event);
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
