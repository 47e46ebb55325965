#include "app/RenderMode.h"

#include "app/RenderSignals.h"
#include "app/ReplyChannel.h"
#include "audio/RecordingFormat.h"
#include "audio/TimedEvents.h"
#include "hosting/LoadTexts.h"
#include "hosting/LoadedPlugin.h"
#include "hosting/PluginListing.h"
#include "hosting/PluginOpening.h"
#include "hosting/PluginPaths.h"
#include "hosting/StateText.h"
#include "support/EndingRequest.h"
#include "support/GuardedJson.h"
#include "support/HostClock.h"
#include "support/PendingFile.h"
#include "support/RegularFile.h"
#include "support/ReplyFormat.h"
#include "windows/NativeWindow.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
    // Exit codes, as sysexits.h names them.
    constexpr int usageError = 64;      // EX_USAGE
    constexpr int dataError = 65;       // EX_DATAERR: the music is not readable as such
    constexpr int noInput = 66;         // EX_NOINPUT: a file to read is missing or unreadable
    constexpr int unavailable = 69;     // EX_UNAVAILABLE: the plugin cannot be played
    constexpr int softwareError = 70;   // EX_SOFTWARE: the plugin crashed (as the host's stuck-plugin code)
    constexpr int cannotCreate = 73;    // EX_CANTCREAT: the file cannot be written

    /** The largest music file read: far beyond any song's. */
    constexpr juce::int64 maxInputBytes = 256 << 20;

    /** Progress lines at most this often. */
    constexpr double progressIntervalMs = 100.0;

    const juce::String usage = "usage: --render --plugin PATH [--id ID] [--state FILE] (--midi FILE.mid | --events FILE) "
                               "--out FILE.wav [--rate 8000-384000] [--block 64-4096] [--tail SECONDS] "
                               "[--volume 0-1] [--pan -1-1] [--weight]";

    juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

    using Failure = RenderMode::Failure;

    Failure badOptions()            { return { "usage", text ("Opções de renderização inválidas."), usageError }; }
    Failure inputMissing()          { return { "inputMissing", text ("Arquivo MIDI ou de eventos não encontrado ou ilegível."), noInput }; }
    Failure midiUnreadable()        { return { "midiUnreadable", text ("Arquivo MIDI inválido ou incompleto."), dataError }; }
    Failure stateMissing()          { return { "stateMissing", text ("Arquivo de estado não encontrado ou ilegível."), noInput }; }
    Failure crashedRendering()      { return { "crashedRendering", text ("O instrumento parou de funcionar durante a renderização."), softwareError }; }
    Failure outputUnwritable()      { return { "outputUnwritable", text ("Não foi possível gravar o arquivo de saída."), cannotCreate }; }
    Failure interrupted()           { return { "interrupted", text ("A renderização foi interrompida."), 0 }; }

    Failure eventsUnreadable (int line)
    {
        return { "eventsUnreadable", text ("Evento inválido na linha ") + juce::String (line) + ".", dataError };
    }

    /** A plugin that cannot be played: the plugin list's name for the reason,
        and "load"'s text for it (the plugin format's own when it gave one). */
    Failure pluginFailure (const juce::String& loadText)
    {
        const auto failure = loadText == LoadTexts::tookTooLong      ? PluginListing::Failure::timedOut
                           : loadText == LoadTexts::crashedOpening   ? PluginListing::Failure::crashed
                           : loadText == LoadTexts::notAnInstrument  ? PluginListing::Failure::noInstrument
                                                                     : PluginListing::Failure::notAPlugin;
        return { PluginListing::nameOf (failure), loadText,
                 failure == PluginListing::Failure::crashed ? softwareError : unavailable };
    }

    std::optional<double> numberIn (const juce::String& value, double least, double most)
    {
        const auto trimmed = value.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
            return std::nullopt;

        const auto number = trimmed.getDoubleValue();
        return std::isfinite (number) && number >= least && number <= most ? std::optional<double> (number) : std::nullopt;
    }

    std::optional<int> wholeIn (const juce::String& value, int least, int most)
    {
        if (value.isEmpty() || value.length() > 9 || ! value.containsOnly ("0123456789"))
            return std::nullopt;

        const auto number = value.getIntValue();
        return number >= least && number <= most ? std::optional<int> (number) : std::nullopt;
    }

    /** A state text in a state file's content: the text itself, as "state"
        replies it (spaces and line ends around it aside), or a whole "state"
        reply line. Nothing when the content is raw state bytes. */
    std::optional<juce::String> stateTextIn (const juce::MemoryBlock& content)
    {
        const std::string bytes (static_cast<const char*> (content.getData()), content.getSize());
        const auto first = bytes.find_first_not_of (" \t\r\n");

        if (first == std::string::npos)
            return std::nullopt;

        const auto last = bytes.find_last_not_of (" \t\r\n");
        const auto trimmed = bytes.substr (first, last - first + 1);

        if (trimmed.front() == '{')
        {
            const auto reply = GuardedJson::parseLine (trimmed);
            const auto state = reply.getProperty ("state", {});
            return state.isString() ? std::optional<juce::String> (state.toString()) : std::nullopt;
        }

        const auto dot = trimmed.find ('.');
        const auto isText = dot != std::string::npos && dot > 0
                         && trimmed.find_first_not_of ("0123456789") == dot
                         && trimmed.find_first_not_of (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+", dot) == std::string::npos;

        return isText ? std::optional<juce::String> (juce::String (trimmed)) : std::nullopt;
    }

    /** Writes the progress line at most every progressIntervalMs. */
    class ProgressLines
    {
    public:
        ProgressLines (double rate, const std::function<void (const juce::var&)>& writeTo)
            : sampleRate (rate), writeLine (writeTo) {}

        void frames (juce::int64 done, juce::int64 expected)
        {
            const auto now = hostClockMs();

            if (now - lastLine < progressIntervalMs)
                return;

            lastLine = now;
            auto* line = new juce::DynamicObject();
            line->setProperty ("progress", expected > 0 ? juce::jmin (1.0, (double) done / (double) expected) : 1.0);
            line->setProperty ("seconds", (double) done / sampleRate);
            writeLine (juce::var (line));
        }

    private:
        const double sampleRate;
        const std::function<void (const juce::var&)>& writeLine;
        double lastLine = hostClockMs();
    };
}

namespace RenderMode
{
bool isRequested (const juce::StringArray& arguments)
{
    return arguments.size() > 0 && arguments[0] == "--render";
}

Options parse (const juce::StringArray& arguments, const juce::File& workingFolder)
{
    Options options;

    const auto refuse = [&] (const juce::String& why)
    {
        if (options.error.isEmpty())
            options.error = why + " (" + usage + ")";
    };

    for (int i = 1; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];

        if (option == "--weight")
        {
            options.settings.mix.weight = true;
            continue;
        }

        if (i + 1 >= arguments.size())
        {
            refuse (option.startsWith ("--") ? option + " needs a value" : "Unexpected argument " + option);
            continue;
        }

        const auto value = arguments[++i];
        const auto file = [&] { return value.isEmpty() ? juce::File() : workingFolder.getChildFile (value); };

        if (option == "--plugin")
            options.plugin = value.isEmpty() ? juce::String() : PluginPaths::withoutTrailingSeparators (
                                 juce::File::isAbsolutePath (value) ? value : workingFolder.getChildFile (value).getFullPathName());
        else if (option == "--id")
            options.id = value;
        else if (option == "--state")
            options.state = file();
        else if (option == "--midi")
            options.midiFile = file();
        else if (option == "--events")
            options.eventFile = file();
        else if (option == "--out")
            options.out = file();
        else if (option == "--rate")
        {
            if (const auto rate = wholeIn (value, 8000, 384000))
                options.settings.sampleRate = *rate;
            else
                refuse ("--rate takes a whole number of Hz from 8000 to 384000");
        }
        else if (option == "--block")
        {
            if (const auto block = wholeIn (value, 64, 4096))
                options.settings.blockSize = *block;
            else
                refuse ("--block takes a whole number of samples from 64 to 4096");
        }
        else if (option == "--tail")
        {
            if (const auto tail = numberIn (value, 0.0, 3600.0))
                options.settings.tailSeconds = *tail;
            else
                refuse ("--tail takes a number of seconds from 0 to 3600");
        }
        else if (option == "--volume")
        {
            if (const auto volume = numberIn (value, 0.0, 1.0))
                options.settings.mix.volume = (float) *volume;
            else
                refuse ("--volume takes a number from 0 to 1");
        }
        else if (option == "--pan")
        {
            if (const auto pan = numberIn (value, -1.0, 1.0))
                options.settings.mix.pan = (float) *pan;
            else
                refuse ("--pan takes a number from -1 to 1");
        }
        else
            refuse ("Unknown option " + option);
    }

    if (options.plugin.isEmpty())
        refuse ("--plugin names the plugin file");

    if ((options.midiFile == juce::File()) == (options.eventFile == juce::File()))
        refuse ("Either --midi or --events names the music");

    if (options.out == juce::File())
        refuse ("--out names the WAV file");

    return options;
}

juce::var failureLine (const Failure& failure)
{
    auto* line = new juce::DynamicObject();
    line->setProperty ("error", failure.code);
    line->setProperty ("message", failure.message);
    return juce::var (line);
}

int run (const Options& options, const std::function<void (const juce::var&)>& writeLine)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto fail = [&] (const Failure& failure)
    {
        writeLine (failureLine (failure));
        return failure.exitCode;
    };

    std::optional<PendingFile> pending;
    std::unique_ptr<juce::AudioFormatWriter> wav;

    // Asked to end (where a signal has not ended the process at once): no
    // file is left, and the process ends as asked.
    const auto endIfAsked = [&]
    {
        if (EndingRequest::requested())
        {
            wav.reset();
            pending.reset();
            writeLine (failureLine (interrupted()));
            RenderSignals::endAsTerminated();
        }
    };

    if (options.error.isNotEmpty())
    {
        std::cerr << options.error << std::endl;
        return fail (badOptions());
    }

    // The music first: a file that is not one is told before the plugin opens.
    const auto fromMidi = options.midiFile != juce::File();
    const auto input = RegularFile::read (fromMidi ? options.midiFile : options.eventFile, maxInputBytes);

    if (! input)
        return fail (inputMissing());

    const auto music = fromMidi ? TimedEvents::fromMidiFile (*input) : TimedEvents::fromEventLines (*input);

    if (! music.list)
    {
        std::cerr << "Not rendered: " << (fromMidi ? options.midiFile : options.eventFile).getFullPathName()
                  << (music.line > 0 ? ", line " + juce::String (music.line) : juce::String()) << ": " << music.why << std::endl;
        return fail (fromMidi ? midiUnreadable() : eventsUnreadable (music.line));
    }

    std::optional<juce::MemoryBlock> state;

    if (options.state != juce::File() && ! (state = RegularFile::read (options.state, StateText::maxStateBytes)))
        return fail (stateMissing());

    // The file is made beside the one asked for, under a name of its own,
    // before the plugin is opened: an output that cannot be written is told
    // at once. Folders are made as "record-start" makes them.
    options.out.getParentDirectory().createDirectory();
    pending.emplace (options.out);

    if (! pending->isOpen())
        return fail (outputUnwritable());

    RenderSignals::guard (pending->temporaryFile(), ReplyFormat::toJsonLine (failureLine (interrupted())));
    RenderSignals::onCrash (ReplyFormat::toJsonLine (failureLine (pluginFailure (LoadTexts::crashedOpening))), softwareError);

    // The plugin, found and judged as "load" does.
    const auto found = PluginOpening::findType (options.plugin, options.id);
    endIfAsked();

    if (found.type == nullptr)
        return fail (pluginFailure (found.error));

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());

    // Same input, same bytes, for plugins that draw C random numbers too
    // (Kars plucks its strings with rand()): the sequence starts where a
    // fresh program's does. On Linux the VST3 SDK's start-up code seeds it
    // with an address, which differs from run to run.
    std::srand (1);

    auto opened = PluginOpening::open (formats, *found.type, options.settings.sampleRate, options.settings.blockSize);
    NativeWindow::keepErrorsHarmless();
    endIfAsked();

    if (opened.instance == nullptr)
        return fail (pluginFailure (opened.error));

    // The state, applied as "load" applies a "state" text or a state file.
    const auto text = state ? stateTextIn (*state) : std::nullopt;
    LoadedPlugin plugin;
    plugin.replace (std::move (opened.instance), options.plugin, PluginListing::identifierOf (*found.type), found.isFirst,
                    state && ! text ? options.state : juce::File());

    if (text)
        plugin.applyStateText (*text);
    else if (state)
        plugin.applySavedState();

    RenderSignals::onCrash (ReplyFormat::toJsonLine (failureLine (crashedRendering())), softwareError);
    RenderSignals::endAtOnce();

    auto stream = pending->releaseOutput();
    wav = RecordingFormat::createWriter (stream, options.settings.sampleRate);

    if (wav == nullptr)
        return fail (outputUnwritable());

    ProgressLines progress (options.settings.sampleRate, writeLine);
    const auto startedMs = hostClockMs();
    std::optional<juce::int64> frames;

    {
        OfflineRender render (*plugin.get(), options.settings, *music.list);

        frames = render.run ([&] (const float* const* channels, int numFrames)
                             {
                                 return wav->writeFromFloatArrays (channels, RecordingFormat::numChannels, numFrames)
                                     && ! pending->hasFailed() && ! EndingRequest::requested();
                             },
                             [&] (juce::int64 done, juce::int64 expected)
                             {
                                 progress.frames (done, expected);
                                 return true;
                             });
    }

    endIfAsked();

    // The header is completed as the writer closes the stream; only then is
    // the file moved into place.
    wav.reset();
    const auto elapsedMs = hostClockMs() - startedMs;

    if (! frames || ! pending->commit())
        return fail (outputUnwritable());

    RenderSignals::guard (juce::File(), {});

    const auto seconds = (double) *frames / options.settings.sampleRate;
    auto* done = new juce::DynamicObject();
    done->setProperty ("done", true);
    done->setProperty ("seconds", seconds);
    done->setProperty ("realtime", elapsedMs > 0.0 ? seconds / (elapsedMs / 1000.0) : 0.0);
    writeLine (juce::var (done));
    return 0;
}

int runFromCommandLine (const juce::StringArray& arguments)
{
    // From here on, what plugins print goes to stderr, never into the lines.
    ReplyChannel::claimStandardOutput();
    RenderSignals::install (ReplyChannel::descriptor());

    return run (parse (arguments, juce::File::getCurrentWorkingDirectory()), [] (const juce::var& line)
    {
        ReplyChannel::writeLine (ReplyFormat::toJsonLine (line));
    });
}
}
