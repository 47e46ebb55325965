// Orvane Test VST2: a VST2 instrument written straight against the binary
// interface (our own headers in hosting/vst2), so that the VST2 host is tested
// on every platform we build for, Windows included, where no third-party VST2
// plugin is at hand.
//
// One voice: a sine at the last note's pitch, amplitude 0.5 x velocity / 127
// x "Volume", the same on both outputs ("Volume" is read once a block). As
// many VST2 synths do, it keeps its voice when it is switched off and on or
// given another rate; all-notes-off and all-sound-off (controllers 123, 120)
// end it.
//
// Parameters: 0 "Volume" (default 1, text "0.50"), 1 "Wave" (text "Sine" below
// 0.5, "Square" from 0.5 on, where the voice plays sign(sin(...)); VST2 has no
// way to say it has steps), 2 "Brightness" (200 Hz to 8 kHz, text "800 Hz" or
// "1.5 kHz", label empty; no effect on the sound). With
// ORVANE_TEST_VST2_PARAMETERS=N (N > 3) it has N parameters, the others
// "Spare <n>" with no effect, for the benchmarks. ORVANE_TEST_VST2_NAME
// gives it another name (the Node client's tests name it like a reply).
// Programs: "Default" (volume 1, sine), "Quiet" (volume 0.25, sine), "Square"
// (volume 1, square); selecting one leaves "Brightness" alone.
//
// Its state (a program chunk) is the text
//     orvane-test-vst2;noteOns=<note-ons heard>;program=<p>;values=<v0>,<v1>,...
// so a restored state can be told from a fresh one; a chunk that ends after
// the note-on count sets only that.
//
// It can misbehave as plugins in the field do, for the tests of a host that
// must survive them (the variables are read from the environment, which the
// host's scan child inherits):
//   ORVANE_TEST_VST2_OPEN_DELAY_MS      sleeps that long in its entry point,
//                                       every time the module is opened
//   ORVANE_TEST_VST2_ACTIVATE_DELAY_MS  sleeps that long whenever it is
//                                       switched on or off (effMainsChanged)
//   ORVANE_TEST_VST2_STATE_DELAY_MS     sleeps that long whenever it is asked
//                                       for its state (effGetChunk), as a
//                                       large instrument on a busy machine
//   controller 117 (any value)          spins for ever in its audio callback
//   controller 116                      the same, holding its state: asked
//                                       for its state, it waits for ever too
//   controller 115                      sleeps one second in its next audio
//                                       callback, once
//
// It changes its own settings on MIDI, in its audio callback, and tells the
// host as an editor does (audioMasterAutomate), so that a host's report of
// changes it did not make can be tested:
//   controller 20 (value v)             sets "Brightness" to v / 127
//   controller 21 (value v)             sets every "Spare <n>" to v / 127
//   program change p                    selects program p (no report: a
//                                       host asks which program is current)
//   ORVANE_TEST_VST2_OPEN_LOG           a file to which it appends one line for
//                                       each call of its entry point ("entry")
//                                       and of effOpen ("effOpen"), each after
//                                       "scan " in the host's scan child and
//                                       "host " elsewhere
//   ORVANE_TEST_VST2_HANDLE_PROBE       (Windows) a file: see probeHandleInheritance
//
// Built with ORVANE_VST2_SCAN_ONLY it is a plugin whose types can be listed but
// of which no instance can be made to play: it makes an instance only inside
// the host's scan child (the host's executable started with its internal scan
// argument), and refuses everywhere else.
//
// Built with ORVANE_VST2_STATIC_EFFECT it hands out one AEffect, set up at the
// first call of its entry point only and never freed, from every call (as
// some plugins in the field do): every instance a host makes of it is the
// same instrument.
//
// Built with ORVANE_VST2_EXITS_ON_OPEN its entry point ends the process that
// calls it, with exit status 0, as a plugin does that takes its missing
// licence or dongle for a reason to quit.
//
// Built with ORVANE_VST2_TRIGGER it is "Orvane Test Trigger": it takes MIDI
// and plays on two outputs, but calls itself a mastering effect and sets no
// synth flag, as audio-to-MIDI triggers do (which take MIDI and have outputs
// without being instruments).
//
// Built with ORVANE_VST2_WIDE it is "Orvane Test Wide": an effect of 16
// inputs and 16 outputs that takes no MIDI, as the surround and ambisonic
// effects users have (more channels than a VST2 speaker arrangement holds
// inline).
//
// Built with ORVANE_VST2_IGNORES_CHILDREN its entry point sets SIGCHLD to
// SIG_IGN (not on Windows), as plugins do that start helper processes and
// want no zombies: the kernel then reaps every child of the process itself.

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <fstream>
 #include <iterator>
#endif

#if defined (_WIN32)
 #define ORVANE_VST2_EXPORT extern "C" __declspec(dllexport)
#else
 #define ORVANE_VST2_EXPORT extern "C" __attribute__((visibility ("default")))
#endif

namespace
{
    constexpr VstInt32 magic = 0x56737450; // 'VstP'
    constexpr double twoPi = 6.283185307179586;
    constexpr int spinController = 117;
    constexpr int spinHoldingStateController = 116;
    constexpr int sleepOnceController = 115;
    constexpr int brightnessController = 20;
    constexpr int sparesController = 21;

    /** Never returns, as a plugin caught in an endless loop does not. */
    [[noreturn]] void spinForEver()
    {
        // A volatile read is an effect the compiler must keep on every turn:
        // clang dropped a loop over an atomic it could see nobody else set,
        // as a loop without effects.
        volatile bool spinning = true;

        while (spinning) {}

        std::abort();
    }

    /** Sleeps for the milliseconds the environment variable names, if any. */
    void sleepAsConfigured (const char* variable)
    {
        if (const auto* text = std::getenv (variable))
            std::this_thread::sleep_for (std::chrono::milliseconds (std::atoi (text)));
    }

    bool inHostsScanChild()
    {
       #if defined (_WIN32)
        const std::string commandLine = GetCommandLineA();
       #else
        std::ifstream file ("/proc/self/cmdline", std::ios::binary);
        const std::string commandLine { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
       #endif
        return commandLine.find ("--orvane-internal-plugin-scan") != std::string::npos;
    }

    /** Appends "<scan|host> <what>" to the opening log, if one is named. */
    void logOpening (const char* what)
    {
        if (const auto* path = std::getenv ("ORVANE_TEST_VST2_OPEN_LOG"))
            if (auto* file = std::fopen (path, "a"))
            {
                std::fprintf (file, "%s %s\n", inHostsScanChild() ? "scan" : "host", what);
                std::fclose (file);
            }
    }

   #if defined (_WIN32)
    /** Opened in the host, the instrument makes an inheritable event, as a
        plugin that starts helper processes makes inheritable handles, and
        leaves the event's handle and name in the process's environment.
        Opened in a scan child that the host starts after that, it writes to
        the probe file whether that handle came with the child ("inherited")
        or not ("not inherited"). */
    void probeHandleInheritance()
    {
        char file[MAX_PATH], probe[160], name[100];

        if (GetEnvironmentVariableA ("ORVANE_TEST_VST2_HANDLE_PROBE", file, sizeof (file)) == 0)
            return;

        const auto known = GetEnvironmentVariableA ("ORVANE_TEST_VST2_PROBE_EVENT", probe, sizeof (probe)) != 0;

        if (inHostsScanChild() && known)
        {
            unsigned long long value = 0;
            std::sscanf (probe, "%llx %99s", &value, name);

            // The handle is ours only if setting it sets the event of that name.
            const auto named = OpenEventA (SYNCHRONIZE, FALSE, name);
            const auto inherited = SetEvent ((HANDLE) (ULONG_PTR) value) && named != nullptr
                                     && WaitForSingleObject (named, 0) == WAIT_OBJECT_0;

            if (auto* out = std::fopen (file, "w"))
            {
                std::fputs (inherited ? "inherited" : "not inherited", out);
                std::fclose (out);
            }
        }
        else if (! inHostsScanChild() && ! known)
        {
            std::snprintf (name, sizeof (name), "OrvaneTestVst2Probe-%lu", GetCurrentProcessId());
            SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
            const auto event = CreateEventA (&inheritable, TRUE, FALSE, name);
            std::snprintf (probe, sizeof (probe), "%llx %s", (unsigned long long) (ULONG_PTR) event, name);
            SetEnvironmentVariableA ("ORVANE_TEST_VST2_PROBE_EVENT", probe);
        }
    }
   #endif

    /** What the shell build (ORVANE_VST2_SHELL) holds: two instruments in one
        module, told apart by their ids, each playing at its own pitch. */
    struct ShellMember { VstInt32 id; const char* name; double pitchRatio; };
    constexpr ShellMember shellMembers[] = { { 0x4f725362, "Orvane Shell Bass", 0.5 },   // 'OrSb'
                                             { 0x4f72536c, "Orvane Shell Lead", 2.0 } }; // 'OrSl'

    constexpr int ownParameters = 3;   // volume, wave, brightness
    enum { volumeParameter, waveParameter, brightnessParameter };

    struct Program
    {
        const char* name;
        float volume, wave;
    };

    constexpr Program programs[] = { { "Default", 1.0f, 0.0f }, { "Quiet", 0.25f, 0.0f }, { "Square", 1.0f, 1.0f } };
    constexpr int numPrograms = (int) (sizeof (programs) / sizeof (programs[0]));

    /** The programs' names as a plugin written for Windows-1252 gives them
        (with ORVANE_TEST_VST2_LATIN1_NAMES set): bytes that are not UTF-8. */
    constexpr const char* latin1Names[numPrograms] = { "Padr\xe3o", "Pian\xf6", "Quadrado \xe0 moda" };

    const char* programName (int index)
    {
        return std::getenv ("ORVANE_TEST_VST2_LATIN1_NAMES") != nullptr ? latin1Names[index] : programs[index].name;
    }

    int parameterCount()
    {
        const auto* text = std::getenv ("ORVANE_TEST_VST2_PARAMETERS");
        const auto wanted = text != nullptr ? std::atoi (text) : 0;
        return wanted > ownParameters && wanted <= 100000 ? wanted : ownParameters;
    }

    float brightnessHz (float normalised) { return 200.0f + normalised * 7800.0f; }

    struct Instrument
    {
        explicit Instrument (int numParameters) : values (new std::atomic<float>[(size_t) numParameters])
        {
            for (int i = 0; i < numParameters; ++i)
                values[i] = 0.0f;

            values[volumeParameter] = 1.0f;
            values[brightnessParameter] = (1500.0f - 200.0f) / 7800.0f;
        }

        AEffect effect {};
        audioMasterCallback host = nullptr;
        const char* name = "Orvane Test VST2";
        double pitchRatio = 1.0;
        bool isShell = false;   ///< the shell itself, which only lists its members
        size_t nextMember = 0;  ///< the shell's next member to list
        std::unique_ptr<std::atomic<float>[]> values;  // written by any thread, read once a block
        std::atomic<int> program { 0 };
        double sampleRate = 44100.0;
        double phase = 0.0, step = 0.0;
        float amplitude = 0.0f;
        int noteOns = 0;
        bool spinning = false, sleepOnce = false;
        std::atomic<bool> rendering { false };   ///< inside processReplacing
        std::atomic<bool> stateHeld { false };
        std::string chunk;
    };

    Instrument& instrumentOf (AEffect* effect) { return *static_cast<Instrument*> (effect->object); }

    VstIntPtr copyString (void* destination, const char* text, size_t capacity)
    {
        std::snprintf (static_cast<char*> (destination), capacity, "%s", text);
        return 1;
    }

    std::string chunkOf (const Instrument& instrument)
    {
        std::ostringstream text;
        text.imbue (std::locale::classic());
        text << "orvane-test-vst2;noteOns=" << instrument.noteOns << ";program=" << instrument.program.load() << ";values=";

        for (int i = 0; i < instrument.effect.numParams; ++i)
            text << (i > 0 ? "," : "") << instrument.values[i].load();

        return text.str();
    }

    /** The program and values a chunk holds, if it holds them. */
    void restoreSettings (Instrument& instrument, const std::string& text)
    {
        const auto programAt = text.find (";program=");
        const auto valuesAt = text.find (";values=");

        if (programAt == std::string::npos || valuesAt == std::string::npos)
            return;

        const auto program = std::atoi (text.c_str() + programAt + 9);
        instrument.program = program >= 0 && program < numPrograms ? program : 0;

        std::istringstream values (text.substr (valuesAt + 8));
        values.imbue (std::locale::classic());

        for (int i = 0; i < instrument.effect.numParams; ++i)
        {
            float value = 0.0f;

            if (! (values >> value))
                break;

            instrument.values[i] = std::min (1.0f, std::max (0.0f, value));
            values.ignore (1, ',');
        }
    }

    void parameterText (const Instrument& instrument, VstInt32 index, char* destination)
    {
        const auto value = instrument.values[index].load();
        char text[32];

        if (index == waveParameter)
            std::snprintf (text, sizeof (text), "%s", value < 0.5f ? "Sine" : "Square");
        else if (index == brightnessParameter && brightnessHz (value) < 1000.0f)
            std::snprintf (text, sizeof (text), "%d Hz", (int) std::lround (brightnessHz (value)));
        else if (index == brightnessParameter)
            std::snprintf (text, sizeof (text), "%.1f kHz", brightnessHz (value) / 1000.0f);
        else
            std::snprintf (text, sizeof (text), "%.2f", value);

        copyString (destination, text, 9);  // the 8 characters VST2 allows
    }

    void parameterName (VstInt32 index, char* destination)
    {
        static const char* const names[] = { "Volume", "Wave", "Brightness" };
        char text[32];

        if (index < ownParameters)
            std::snprintf (text, sizeof (text), "%s", names[index]);
        else
            std::snprintf (text, sizeof (text), "Spare %d", (int) index);

        copyString (destination, text, 32);
    }

    void selectProgram (Instrument& instrument, int index)
    {
        if (index < 0 || index >= numPrograms)
            return;

        instrument.program = index;
        instrument.values[volumeParameter] = programs[index].volume;
        instrument.values[waveParameter] = programs[index].wave;
    }

    void handleMidi (Instrument& instrument, const unsigned char* data)
    {
        const auto status = data[0] & 0xf0;

        if (status == 0x90 && data[2] > 0)
        {
            ++instrument.noteOns;
            const auto frequency = instrument.pitchRatio * 440.0 * std::pow (2.0, (data[1] - 69) / 12.0);
            instrument.step = twoPi * frequency / instrument.sampleRate;
            instrument.phase = 0.0;
            instrument.amplitude = 0.5f * (float) data[2] / 127.0f;
        }
        else if (status == 0x80 || status == 0x90)
        {
            instrument.amplitude = 0.0f;
        }
        else if (status == 0xb0 && (data[1] == 123 || data[1] == 120))
        {
            instrument.amplitude = 0.0f;
        }
        else if (status == 0xb0 && (data[1] == spinController || data[1] == spinHoldingStateController))
        {
            instrument.spinning = true;
            instrument.stateHeld = data[1] == spinHoldingStateController;
        }
        else if (status == 0xb0 && data[1] == sleepOnceController)
        {
            instrument.sleepOnce = true;
        }
        else if (status == 0xb0 && (data[1] == brightnessController || data[1] == sparesController))
        {
            const auto value = (float) data[2] / 127.0f;
            const auto first = data[1] == brightnessController ? brightnessParameter : brightnessParameter + 1;
            const auto end = data[1] == brightnessController ? brightnessParameter + 1 : instrument.effect.numParams;

            for (auto index = first; index < end; ++index)
            {
                instrument.values[index] = value;

                if (instrument.host != nullptr)
                    instrument.host (&instrument.effect, audioMasterAutomate, index, 0, nullptr, value);
            }
        }
        else if (status == 0xc0)
        {
            selectProgram (instrument, data[1]);
        }
    }

    VstIntPtr VSTCALLBACK dispatch (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        auto& instrument = instrumentOf (effect);

        switch (opcode)
        {
            case effOpen:            logOpening ("effOpen"); return 0;
           #if defined (ORVANE_VST2_STATIC_EFFECT)
            case effClose:           return 1;
           #else
            case effClose:           delete &instrument; return 1;
           #endif
            case effSetSampleRate:   instrument.sampleRate = opt; return 1;
            case effMainsChanged:    sleepAsConfigured ("ORVANE_TEST_VST2_ACTIVATE_DELAY_MS"); return 0;
            case effGetEffectName:   return copyString (ptr, instrument.name, 32);
            case effGetProductString: return copyString (ptr, instrument.name, 64);
            case effGetVendorString: return copyString (ptr, "Orvane", 64);
           #if defined (ORVANE_VST2_TRIGGER)
            case effGetPlugCategory: return kPlugCategMastering;
           #elif defined (ORVANE_VST2_WIDE)
            case effGetPlugCategory: return kPlugCategEffect;
           #else
            case effGetPlugCategory: return instrument.isShell ? kPlugCategShell : kPlugCategSynth;
           #endif

            case effShellGetNextPlugin:
            {
                if (! instrument.isShell || instrument.nextMember >= std::size (shellMembers))
                    return 0;

                const auto& member = shellMembers[instrument.nextMember++];
                copyString (ptr, member.name, 64);
                return member.id;
            }

            case effSetProgram:      selectProgram (instrument, (int) value); return 0;
            case effGetProgram:      return instrument.program.load();
            case effGetProgramName:  return copyString (ptr, programName (instrument.program.load()), 25);
            case effGetProgramNameIndexed:
                return index >= 0 && index < numPrograms ? copyString (ptr, programName (index), 25) : 0;

            case effGetParamName:    if (index >= 0 && index < effect->numParams) parameterName (index, static_cast<char*> (ptr)); return 0;
            case effGetParamLabel:   copyString (ptr, "", 9); return 0;
            case effGetParamDisplay: if (index >= 0 && index < effect->numParams) parameterText (instrument, index, static_cast<char*> (ptr)); return 0;
            case effCanBeAutomated:  return index >= 0 && index < effect->numParams ? 1 : 0;

            case effCanDo:
               #if defined (ORVANE_VST2_WIDE)
                return -1;
               #endif
                return (std::strcmp (static_cast<const char*> (ptr), "receiveVstEvents") == 0
                        || std::strcmp (static_cast<const char*> (ptr), "receiveVstMidiEvent") == 0) ? 1 : -1;

            case effProcessEvents:
            {
                const auto* events = static_cast<const VstEvents*> (ptr);

                for (VstInt32 i = 0; i < events->numEvents; ++i)
                    if (events->events[i]->type == kVstMidiType)
                        handleMidi (instrument, reinterpret_cast<const unsigned char*> (
                                                    reinterpret_cast<const VstMidiEvent*> (events->events[i])->midiData));
                return 1;
            }

            case effGetChunk:
                logOpening ("effGetChunk");
                sleepAsConfigured ("ORVANE_TEST_VST2_STATE_DELAY_MS");

                while (instrument.stateHeld)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));

                instrument.chunk = chunkOf (instrument);
                *static_cast<void**> (ptr) = instrument.chunk.data();
                return (VstIntPtr) instrument.chunk.size();

            case effSetChunk:
            {
                // Like most plugins, this one does not guard its state against
                // its own audio callback: a host that hands it a state while it
                // renders breaks it.
                if (instrument.rendering)
                {
                    std::fprintf (stderr, "Orvane Test VST2: a state was given while it rendered\n");
                    std::abort();
                }

                const std::string text (static_cast<const char*> (ptr), (size_t) value);
                const std::string prefix = "orvane-test-vst2;noteOns=";

                if (text.compare (0, prefix.size(), prefix) != 0)
                    return 0;

                instrument.noteOns = std::atoi (text.c_str() + prefix.size());
                restoreSettings (instrument, text);
                return 1;
            }

            default:
                (void) index;
                return 0;
        }
    }

    void VSTCALLBACK processReplacing (AEffect* effect, float**, float** outputs, VstInt32 frames)
    {
        auto& instrument = instrumentOf (effect);

        // Stuck for good: nothing the host does can bring this call back.
        if (instrument.spinning)
            spinForEver();

        instrument.rendering = true;

        if (instrument.sleepOnce)
        {
            instrument.sleepOnce = false;
            std::this_thread::sleep_for (std::chrono::seconds (1));
        }

        // A plugin whose render takes long (ORVANE_TEST_VST2_RENDER_MS).
        sleepAsConfigured ("ORVANE_TEST_VST2_RENDER_MS");

        const auto amplitude = instrument.amplitude * instrument.values[volumeParameter].load();
        const auto square = instrument.values[waveParameter].load() >= 0.5f;

        for (VstInt32 i = 0; i < frames; ++i)
        {
            const auto sine = (float) std::sin (instrument.phase);
            const auto sample = amplitude * (square ? (sine >= 0.0f ? 1.0f : -1.0f) : sine);
            instrument.phase = std::fmod (instrument.phase + instrument.step, twoPi);
            outputs[0][i] = sample;
            outputs[1][i] = sample;
        }

        instrument.rendering = false;
    }

    // Any thread: hosts call these from their editor, automation or audio threads.
    void VSTCALLBACK setParameter (AEffect* effect, VstInt32 index, float value)
    {
        if (index >= 0 && index < effect->numParams)
            instrumentOf (effect).values[index] = std::min (1.0f, std::max (0.0f, value));
    }

    float VSTCALLBACK getParameter (AEffect* effect, VstInt32 index)
    {
        return index >= 0 && index < effect->numParams ? instrumentOf (effect).values[index].load() : 0.0f;
    }
}


ORVANE_VST2_EXPORT AEffect* VSTPluginMain (audioMasterCallback host)
{
    (void) host;
   #if defined (ORVANE_VST2_SCAN_ONLY)
    if (! inHostsScanChild())
        return nullptr;
   #endif

    logOpening ("entry");
   #if defined (ORVANE_VST2_EXITS_ON_OPEN)
    std::exit (0);
   #endif
   #if defined (ORVANE_VST2_IGNORES_CHILDREN) && ! defined (_WIN32)
    std::signal (SIGCHLD, SIG_IGN);
   #endif
   #if defined (_WIN32)
    probeHandleInheritance();
   #endif
    sleepAsConfigured ("ORVANE_TEST_VST2_OPEN_DELAY_MS");

   #if defined (ORVANE_VST2_STATIC_EFFECT)
    static Instrument* const staticInstrument = new Instrument (parameterCount());

    if (staticInstrument->effect.magic == magic)
        return &staticInstrument->effect;
   #endif

    const auto numParameters = parameterCount();
   #if defined (ORVANE_VST2_STATIC_EFFECT)
    auto* instrument = staticInstrument;
   #else
    auto* instrument = new Instrument (numParameters);
   #endif
    auto& effect = instrument->effect;
    instrument->host = host;
    effect.magic = magic;
    effect.dispatcher = dispatch;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.processReplacing = processReplacing;
    effect.numPrograms = numPrograms;
    effect.numParams = numParameters;
    effect.numOutputs = 2;
    effect.flags = effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks;
    effect.object = instrument;
    effect.uniqueID = 0x4f725632; // 'OrV2'
    effect.version = 1;

    // A name of the parent's choosing ("Gravacao VST", the recorder's own
    // reply text), for tests of a parent that reads plugin names.
    if (const auto* name = std::getenv ("ORVANE_TEST_VST2_NAME"); name != nullptr && *name != 0)
        instrument->name = name;

   #if defined (ORVANE_VST2_TRIGGER)
    instrument->name = "Orvane Test Trigger";
    effect.uniqueID = 0x4f725467; // 'OrTg'
    effect.flags &= ~effFlagsIsSynth;
   #endif

   #if defined (ORVANE_VST2_WIDE)
    instrument->name = "Orvane Test Wide";
    effect.uniqueID = 0x4f725764; // 'OrWd'
    effect.flags &= ~effFlagsIsSynth;
    effect.numInputs = 16;
    effect.numOutputs = 16;
   #endif

   #if defined (ORVANE_VST2_SHELL)
    // A host makes the shell itself first (current id 0), then the member it asks for.
    if (const auto wanted = (VstInt32) host (nullptr, audioMasterCurrentId, 0, 0, nullptr, 0); wanted == 0)
    {
        instrument->isShell = true;
        instrument->name = "Orvane Shell";
        effect.uniqueID = 0x4f725368; // 'OrSh'
        effect.flags = effFlagsCanReplacing;
    }
    else
    {
        const auto* member = std::find_if (std::begin (shellMembers), std::end (shellMembers),
                                           [&] (const ShellMember& m) { return m.id == wanted; });

        if (member == std::end (shellMembers))
        {
            delete instrument;
            return nullptr;
        }

        instrument->name = member->name;
        instrument->pitchRatio = member->pitchRatio;
        effect.uniqueID = member->id;
    }
   #endif

    return &effect;
}
