#include "hosting/PluginScanner.h"

#include "hosting/ScanChild.h"

#include <cstdlib>
#include <iostream>

namespace
{
    // Not a user-facing option: only a host starts itself with it.
    const char* const scanArgument = "--orvane-internal-plugin-scan";

    // The request file holds the plugin path (so no path text ever passes
    // through a command line); the child writes the types beside it.
    juce::File resultFileFor (const juce::File& request) { return request.withFileExtension ("result"); }

    /** JUCE opens a VST3 bundle folder itself on Linux and macOS, but on
        Windows only the module inside it, Name.vst3\Contents\x86_64-win\Name.vst3,
        so there the folder is turned into its module; any other path is kept. */
    juce::String fileToScan (const juce::String& path)
    {
       #if JUCE_WINDOWS
        const auto bundle = juce::File::createFileWithoutCheckingPath (path);

        if (bundle.isDirectory() && bundle.hasFileExtension (".vst3"))
        {
            const auto module = bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());

            if (module.existsAsFile())
                return module.getFullPathName();
        }
       #endif

        return path;
    }
}

namespace PluginScanner
{
Outcome findTypesInChildProcess (const juce::String& pluginPath, juce::OwnedArray<juce::PluginDescription>& types)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::TemporaryFile request (".request");
    const auto result = resultFileFor (request.getFile());

    if (! request.getFile().replaceWithText (pluginPath, false, false, nullptr))
        return Outcome::completed;

    const auto ending = ScanChild::run ({ scanArgument, request.getFile().getFullPathName() }, timeoutMs);

    // A module that crashes or hangs while it is scanned is the reason the
    // scan runs in a child; the parent is told which, and the details go to
    // standard error.
    if (const auto problem = ScanChild::describe (ending, pluginPath, timeoutMs); problem.isNotEmpty())
        std::cerr << problem << std::endl;
    else if (auto xml = juce::parseXML (result))
        for (auto* element : xml->getChildIterator())
            if (auto description = std::make_unique<juce::PluginDescription>(); description->loadFromXml (*element))
                types.add (description.release());

    result.deleteFile();

    switch (ending.kind)
    {
        case ScanChild::Ending::Kind::timedOut:   return Outcome::timedOut;
        case ScanChild::Ending::Kind::signalled:  return Outcome::crashed;
        case ScanChild::Ending::Kind::exited:     return ending.code == 0 ? Outcome::completed : Outcome::crashed;
        case ScanChild::Ending::Kind::notStarted: return Outcome::completed;
    }

    return Outcome::completed;
}

void runScanIfRequested (const juce::String& commandLine)
{
    auto arguments = juce::StringArray::fromTokens (commandLine, true);

    if (arguments.size() != 2 || arguments[0].unquoted() != scanArgument)
        return;

    const juce::File request (arguments[1].unquoted());

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;

    for (auto* format : formats.getFormats())
        format->findAllTypesForFile (types, fileToScan (request.loadFileAsString()));

    juce::XmlElement list ("TYPES");

    for (auto* type : types)
        list.addChildElement (type->createXml().release());

    list.writeTo (resultFileFor (request));

    // The modules the scan loaded stay loaded: unloading them (or running
    // their static destructors) is one more chance for a broken plugin to crash.
    std::_Exit (0);
}
}
