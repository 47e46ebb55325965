#include "hosting/PluginListing.h"

#include "hosting/LoadTexts.h"

namespace
{
    /** JUCE calls the VST 2 format "VST"; the list says which VST it is. */
    juce::String formatOf (const juce::PluginDescription& type)
    {
        return type.pluginFormatName == "VST" ? juce::String ("VST2") : type.pluginFormatName;
    }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();

        for (const auto& [name, value] : properties)
            o->setProperty (name, value);

        return juce::var (o);
    }

    juce::var typeFields (const PluginListing::Type& type)
    {
        return object ({ { "id", type.id }, { "name", type.name }, { "vendor", type.vendor },
                         { "version", type.version }, { "format", type.format }, { "category", type.category },
                         { "instrument", type.instrument }, { "outputs", type.outputs } });
    }

    std::optional<PluginListing::Type> typeFrom (const juce::var& record)
    {
        const auto text = [&] (const char* key) -> std::optional<juce::String>
        {
            const auto& value = record[key];
            return value.isString() ? std::optional<juce::String> (value.toString()) : std::nullopt;
        };

        const auto id = text ("id"), name = text ("name"), vendor = text ("vendor"), version = text ("version"),
                   format = text ("format"), category = text ("category");

        if (! (id && name && vendor && version && format && category)
             || ! record["instrument"].isBool() || ! record["outputs"].isInt())
            return std::nullopt;

        return PluginListing::Type { *id, *name, *vendor, *version, *format, *category,
                                     (bool) record["instrument"], (int) record["outputs"] };
    }

    juce::String messageFor (PluginListing::Failure failure)
    {
        using PluginListing::Failure;

        switch (failure)
        {
            case Failure::crashed:      return LoadTexts::crashedOpening;
            case Failure::timedOut:     return LoadTexts::tookTooLong;
            case Failure::notAPlugin:   return LoadTexts::noPluginFound;
            case Failure::noInstrument: return LoadTexts::notAnInstrument;
            case Failure::notScanned:   return LoadTexts::noPluginFound;
            case Failure::none:         break;
        }

        return {};
    }
}

namespace PluginListing
{
bool Type::operator== (const Type& o) const
{
    return id == o.id && name == o.name && vendor == o.vendor && version == o.version && format == o.format
        && category == o.category && instrument == o.instrument && outputs == o.outputs;
}

bool FileResult::operator== (const FileResult& o) const
{
    return path == o.path && types == o.types && failure == o.failure;
}

juce::String identifierOf (const juce::PluginDescription& type)
{
    return formatOf (type) + "-" + juce::String::toHexString ((juce::uint32) type.uniqueId).paddedLeft ('0', 8);
}

bool categoryClaimsInstrument (const juce::String& format, const juce::String& category)
{
    return format == "VST2" ? category == "Synth" : category.containsIgnoreCase ("Instrument");
}

bool claimsInstrument (const juce::PluginDescription& type)
{
    return type.isInstrument || categoryClaimsInstrument (formatOf (type), type.category);
}

FileResult resultOf (const juce::String& path, PluginScanner::Outcome outcome,
                     const std::vector<PluginScanner::FoundType>& found)
{
    using PluginScanner::Outcome;

    FileResult file { path, {}, Failure::none };

    for (const auto& [d, playable] : found)
        file.types.push_back ({ identifierOf (d), d.name, d.manufacturerName, d.version,
                                formatOf (d),
                                d.category, playable && claimsInstrument (d), d.numOutputChannels });

    const auto anyInstrument = std::any_of (file.types.begin(), file.types.end(), [] (const Type& t) { return t.instrument; });

    file.failure = outcome == Outcome::crashed    ? Failure::crashed
                 : outcome == Outcome::timedOut   ? Failure::timedOut
                 : outcome == Outcome::notStarted ? Failure::notScanned
                 : outcome == Outcome::abandoned  ? Failure::notScanned
                 : file.types.empty()             ? Failure::notAPlugin
                 : ! anyInstrument                ? Failure::noInstrument
                                                  : Failure::none;
    return file;
}

std::vector<juce::var> linesFor (const FileResult& file)
{
    std::vector<juce::var> lines;

    for (const auto& type : file.types)
    {
        auto line = object ({ { "path", file.path } });
        const auto fields = typeFields (type);

        for (const auto& field : fields.getDynamicObject()->getProperties())
            line.getDynamicObject()->setProperty (field.name, field.value);

        lines.push_back (line);
    }

    if (file.failure != Failure::none)
        lines.push_back (object ({ { "path", file.path }, { "error", nameOf (file.failure) },
                                   { "message", messageFor (file.failure) } }));
    return lines;
}

juce::var totalsLine (const Totals& t)
{
    return object ({ { "done", true }, { "files", t.files }, { "plugins", t.plugins }, { "instruments", t.instruments },
                     { "failed", t.failed }, { "cached", t.cached }, { "children", t.children } });
}

juce::String nameOf (Failure failure)
{
    switch (failure)
    {
        case Failure::none:         return {};
        case Failure::crashed:      return "crashed";
        case Failure::timedOut:     return "timedOut";
        case Failure::notAPlugin:   return "notAPlugin";
        case Failure::noInstrument: return "noInstrument";
        case Failure::notScanned:   return "notScanned";
    }

    return {};
}

std::optional<Failure> failureNamed (const juce::String& name)
{
    for (auto failure : { Failure::none, Failure::crashed, Failure::timedOut, Failure::notAPlugin,
                          Failure::noInstrument, Failure::notScanned })
        if (nameOf (failure) == name)
            return failure;

    return std::nullopt;
}

juce::var toRecord (const FileResult& file)
{
    juce::Array<juce::var> types;

    for (const auto& type : file.types)
        types.add (typeFields (type));

    return object ({ { "types", types }, { "failure", nameOf (file.failure) } });
}

std::optional<FileResult> fromRecord (const juce::String& path, const juce::var& record)
{
    const auto* types = record["types"].getArray();
    const auto failure = record["failure"].isString() ? failureNamed (record["failure"].toString()) : std::nullopt;

    if (types == nullptr || ! failure.has_value())
        return std::nullopt;

    FileResult file { path, {}, *failure };

    for (const auto& t : *types)
    {
        const auto type = typeFrom (t);

        if (! type.has_value())
            return std::nullopt;

        file.types.push_back (*type);
    }

    return file;
}
}
