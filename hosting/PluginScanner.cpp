#include "hosting/PluginScanner.h"

#include "hosting/InstrumentRule.h"
#include "hosting/ScanChild.h"
#include "support/FileNameBytes.h"
#include "support/StandardOutput.h"
#include "support/WriteAll.h"

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
 #include <process.h>
#else
 #include <unistd.h>
#endif

#if JUCE_LINUX
 #include <csignal>
 #include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace
{
    // Not a user-facing option: only a host starts itself with it, as
    //   <scanArgument> <the host's process id> [<judgeArgument>]
    // with the plugin's path as its standard input (so no path text ever
    // passes through a command line), and the types it found as its
    // standard output.
    const char* const scanArgument = "--orvane-internal-plugin-scan";
    const char* const judgeArgument = "--judge";

    // The attributes the child adds to a type it judged: playable or not, and
    // the name its instance gives (the name "load" answers with).
    const char* const playableAttribute = "orvanePlayable";
    const char* const instanceNameAttribute = "orvaneInstanceName";

    // The type's file as the bytes of its name, in hex: XML, as JUCE writes
    // and reads it, changes a name that is not UTF-8 (a Latin-1 name on Linux).
    const char* const fileBytesAttribute = "orvaneFileBytes";

    juce::String fileFromHex (const juce::String& hex)
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (hex);
        bytes.append ("", 1);
        const auto* text = static_cast<const char*> (bytes.getData());

        return bytes.getSize() == (size_t) hex.length() / 2 + 1 && FileNameBytes::juceHoldsAsTheyAre (text)
                 ? juce::String (juce::CharPointer_UTF8 (text)) : juce::String();
    }

    // The result's last element: a child that ends before writing it (a
    // plugin that ends the process from its entry point, a crash, a disk
    // that filled up) has not finished its scan, whatever its exit status.
    const char* const resultTag = "TYPES";
    const char* const closingTag = "COMPLETE";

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

    /** Text as JUCE holds the file names it reads from the system: the bytes
        as they are, UTF-8 or not (a path of such a name is opened as named). */
    juce::String textOfBytes (const std::string& bytes) { return juce::String (juce::CharPointer_UTF8 (bytes.c_str())); }

    /** Child side: all of our standard input (the plugin's path). */
    juce::String standardInput()
    {
        std::string bytes;
        char buffer[4096];

       #if JUCE_WINDOWS
        ::_setmode (0, _O_BINARY);

        for (int got; (got = ::_read (0, buffer, sizeof (buffer))) > 0;)
            bytes.append (buffer, (size_t) got);
       #else
        for (ssize_t got; (got = ::read (0, buffer, sizeof (buffer))) > 0 || (got < 0 && errno == EINTR);)
            if (got > 0)
                bytes.append (buffer, (size_t) got);
       #endif

        return textOfBytes (bytes);
    }

    long processId()
    {
       #if JUCE_WINDOWS
        return (long) ::_getpid();
       #else
        return (long) ::getpid();
       #endif
    }

    /** Any thread: adds the types of a result the child wrote completely, and
        says whether it did; adds nothing otherwise. */
    bool readResult (const std::string& result, std::vector<PluginScanner::FoundType>& types)
    {
        const auto xml = juce::parseXML (textOfBytes (result));

        if (xml == nullptr || ! xml->hasTagName (resultTag) || xml->getNumChildElements() == 0
            || ! xml->getChildElement (xml->getNumChildElements() - 1)->hasTagName (closingTag))
            return false;

        for (auto* element : xml->getChildIterator())
            if (PluginScanner::FoundType type; ! element->hasTagName (closingTag) && type.description.loadFromXml (*element))
            {
                type.playable = element->getBoolAttribute (playableAttribute);

                if (const auto file = fileFromHex (element->getStringAttribute (fileBytesAttribute)); file.isNotEmpty())
                    type.description.fileOrIdentifier = file;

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

        juce::StringArray arguments { scanArgument, juce::String ((juce::int64) processId()) };

        if (judge)
            arguments.add (judgeArgument);

        std::string result;
        const auto ending = ScanChild::run (arguments, timeLimitMs, pluginPath.toStdString(), &result);
        using Kind = ScanChild::Ending::Kind;
        const auto ended = ending.kind != Kind::timedOut && ending.kind != Kind::notStarted && ending.kind != Kind::abandoned;

        // What the child wrote decides, not how it ended: a child ended by a
        // plugin that calls exit(0) leaves no result.
        const auto finished = ended && readResult (result, types);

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
    const auto judge = arguments.size() == 3 && arguments[2] == judgeArgument;

    if ((arguments.size() != 2 && ! judge) || arguments[0] != scanArgument)
        return;

   #if JUCE_LINUX
    // A scan that nobody waits for any more (its host was killed) ends with
    // it, rather than living on in a plugin that hangs. A host that died
    // before the request was made (while this process started) would never
    // send the signal: then this process has another parent already.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    if ((long) ::getppid() != arguments[1].getLargeIntValue())
        std::_Exit (1);
   #endif

    // The result goes to the host through our standard output, and nothing
    // else may: what the plugins print goes to standard error.
    const auto resultFd = StandardOutput::takeOver();
    const auto pluginPath = standardInput();

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;

    for (auto* format : formats.getFormats())
        format->findAllTypesForFile (types, fileToScan (pluginPath));

    juce::XmlElement list (resultTag);

    // Kept to the end, like the modules (see below): never destroyed.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> judged;

    for (auto* type : types)
    {
        auto element = type->createXml();
        const auto& file = type->fileOrIdentifier;
        element->setAttribute (fileBytesAttribute, juce::String::toHexString (file.toRawUTF8(), (int) file.getNumBytesAsUTF8(), 0));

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
    const auto text = list.toString();
    const auto written = WriteAll::toDescriptor (resultFd, text.toRawUTF8(), text.getNumBytesAsUTF8());

    // The modules the scan loaded stay loaded: unloading them (or running
    // their static destructors) is one more chance for a broken plugin to crash.
    std::_Exit (written ? 0 : 1);
}
}
