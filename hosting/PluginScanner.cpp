#include "hosting/PluginScanner.h"

#include "hosting/InstrumentRule.h"
#include "hosting/ScanChild.h"

#if JUCE_WINDOWS
 #include <process.h>
#else
 #include <unistd.h>
#endif

#if JUCE_LINUX
 #include <csignal>
 #include <sys/prctl.h>
#endif

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace
{
    // Not a user-facing option: only a host starts itself with it, as
    //   <scanArgument> <request file> <the host's process id> [<judgeArgument>]
    const char* const scanArgument = "--orvane-internal-plugin-scan";
    const char* const judgeArgument = "--judge";

    // The attributes the child adds to a type it judged: playable or not, and
    // the name its instance gives (the name "load" answers with).
    const char* const playableAttribute = "orvanePlayable";
    const char* const instanceNameAttribute = "orvaneInstanceName";

    // The result's last element: a child that ends before writing it (a
    // plugin that ends the process from its entry point, a crash, a disk
    // that filled up) has not finished its scan, whatever its exit status.
    const char* const resultTag = "TYPES";
    const char* const closingTag = "COMPLETE";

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

    long processId()
    {
       #if JUCE_WINDOWS
        return (long) ::_getpid();
       #else
        return (long) ::getpid();
       #endif
    }

    /** Any thread: a request file of its own for every scan, also for scans
        running at once on several threads (JUCE's TemporaryFile draws its
        names from one random generator, which is not made for that). */
    struct RequestFile
    {
        RequestFile()
        {
            static std::atomic<int> count { 0 };
            file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("orvane-scan-" + juce::String ((juce::int64) processId())
                                    + "-" + juce::String (++count) + ".request");
        }

        ~RequestFile() { file.deleteFile(); }

        juce::File file;
    };

    /** Any thread: adds the types of a result the child wrote completely, and
        says whether it did; adds nothing otherwise. */
    bool readResult (const juce::File& result, std::vector<PluginScanner::FoundType>& types)
    {
        const auto xml = juce::parseXML (result);

        if (xml == nullptr || ! xml->hasTagName (resultTag) || xml->getNumChildElements() == 0
            || ! xml->getChildElement (xml->getNumChildElements() - 1)->hasTagName (closingTag))
            return false;

        for (auto* element : xml->getChildIterator())
            if (PluginScanner::FoundType type; ! element->hasTagName (closingTag) && type.description.loadFromXml (*element))
            {
                type.playable = element->getBoolAttribute (playableAttribute);
                type.description.name = element->getStringAttribute (instanceNameAttribute, type.description.name);
                types.push_back (std::move (type));
            }

        return true;
    }

    /** Any thread: runs the child on the file and reads back what it wrote. */
    PluginScanner::Outcome scanInChild (const juce::String& pluginPath, bool judge, int timeLimitMs,
                                        std::vector<PluginScanner::FoundType>& types)
    {
        using PluginScanner::Outcome;

        const RequestFile request;
        const auto result = resultFileFor (request.file);
        result.deleteFile();

        if (! request.file.replaceWithText (pluginPath, false, false, nullptr))
            return Outcome::notStarted;

        juce::StringArray arguments { scanArgument, request.file.getFullPathName(), juce::String ((juce::int64) processId()) };

        if (judge)
            arguments.add (judgeArgument);

        const auto ending = ScanChild::run (arguments, timeLimitMs);
        using Kind = ScanChild::Ending::Kind;
        const auto ended = ending.kind != Kind::timedOut && ending.kind != Kind::notStarted && ending.kind != Kind::abandoned;

        // What the child wrote decides, not how it ended: a child ended by a
        // plugin that calls exit(0) leaves no result.
        const auto finished = ended && readResult (result, types);
        result.deleteFile();

        // A module that crashes or hangs while it is scanned is the reason the
        // scan runs in a child; the parent is told which, and the details go to
        // standard error.
        if (const auto problem = ScanChild::describe (ending, pluginPath, timeLimitMs); problem.isNotEmpty())
            std::cerr << problem << std::endl;
        else if (ended && ! finished)
            std::cerr << "Plugin scan of \"" << pluginPath << "\": the scan process ended without writing its result" << std::endl;

        if (! ended)
            return ending.kind == Kind::timedOut  ? Outcome::timedOut
                 : ending.kind == Kind::abandoned ? Outcome::abandoned
                                                  : Outcome::notStarted;

        return finished ? Outcome::completed : Outcome::crashed;
    }
}

namespace PluginScanner
{
Outcome findTypesInChildProcess (const juce::String& pluginPath, juce::OwnedArray<juce::PluginDescription>& types)
{
    JUCE_ASSERT_MESSAGE_THREAD

    std::vector<FoundType> found;
    const auto outcome = scanInChild (pluginPath, false, timeoutMs, found);

    for (auto& type : found)
        types.add (new juce::PluginDescription (type.description));

    return outcome;
}

Outcome judgeTypesInChildProcess (const juce::String& pluginPath, std::vector<FoundType>& types, int timeLimitMs)
{
    return scanInChild (pluginPath, true, timeLimitMs, types);
}

void runScanIfRequested (const juce::StringArray& arguments)
{
    const auto judge = arguments.size() == 4 && arguments[3] == judgeArgument;

    if ((arguments.size() != 3 && ! judge) || arguments[0] != scanArgument)
        return;

   #if JUCE_LINUX
    // A scan that nobody waits for any more (its host was killed) ends with
    // it, rather than living on in a plugin that hangs. A host that died
    // before the request was made (while this process started) would never
    // send the signal: then this process has another parent already.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    if ((long) ::getppid() != arguments[2].getLargeIntValue())
        std::_Exit (1);
   #endif

    const juce::File request (arguments[1]);

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;

    for (auto* format : formats.getFormats())
        format->findAllTypesForFile (types, fileToScan (request.loadFileAsString()));

    juce::XmlElement list (resultTag);

    // Kept to the end, like the modules (see below): never destroyed.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> judged;

    for (auto* type : types)
    {
        auto element = type->createXml();

        // Judged as "load" judges it: an instance as it is created.
        if (judge)
        {
            juce::String error;
            auto instance = formats.createPluginInstance (*type, 44100.0, 512, error);
            element->setAttribute (playableAttribute, instance != nullptr && InstrumentRule::canPlay (*instance));

            if (instance != nullptr)
                element->setAttribute (instanceNameAttribute, instance->getName());
            judged.push_back (std::move (instance));
        }

        list.addChildElement (element.release());
    }

    list.createNewChildElement (closingTag);
    const auto written = list.writeTo (resultFileFor (request));

    // The modules the scan loaded stay loaded: unloading them (or running
    // their static destructors) is one more chance for a broken plugin to crash.
    std::_Exit (written ? 0 : 1);
}
}
