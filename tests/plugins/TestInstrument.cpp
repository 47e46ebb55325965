#include "TestInstrument.h"
#include "TestEditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <unistd.h>
#endif

#ifndef ORVANE_TEST_VARIANT
 #error "Define ORVANE_TEST_VARIANT as one of the orvane::testplugin::Variant names"
#endif

namespace orvane::testplugin
{

namespace
{
    constexpr std::string_view statePrefix = "orvane-test-state;gain=";
    constexpr std::string_view tagKey = ";tag=";
    constexpr std::string_view extrasKey = ";wave=";

    struct Program
    {
        const char* name;
        float gain;
        int wave;
    };

    constexpr Program programs[] = { { "Default", 0.5f, 0 }, { "Soft", 0.25f, 0 }, { "Square", 0.5f, 1 } };
    constexpr int numPrograms = (int) (sizeof (programs) / sizeof (programs[0]));

    juce::String shortestText (float value)
    {
        char number[32];
        const auto result = std::to_chars (number, number + sizeof (number), value);
        return juce::String (number, (size_t) (result.ptr - number));
    }
    constexpr size_t maxTagLength = 4 << 20; // large enough for a megabyte state in the benchmarks
    // Controllers the MIDI standard leaves undefined; their values do not matter.
    constexpr int segfaultController = 118;
    constexpr int abortController = 119;

    bool isValidTag (std::string_view tag)
    {
        if (tag.empty() || tag.size() > maxTagLength)
            return false;

        for (auto c : tag)
            if (c < 0x20 || c > 0x7e || c == ';')
                return false;

        return true;
    }
}

//==============================================================================
juce::String TestState::format (const TestState& state)
{
    // Shortest text that reads back as the same float, independent of locale.
    auto text = juce::String (statePrefix.data(), statePrefix.size())
              + shortestText (state.gain)
              + juce::String (tagKey.data(), tagKey.size())
              + state.tag;

    // Older states had none of these; a plugin left at their defaults still writes none.
    const TestState defaults;

    if (state.wave != defaults.wave || state.brightness != defaults.brightness || state.program != defaults.program)
        text << juce::String (extrasKey.data(), extrasKey.size()) << state.wave
             << ";brightness=" << shortestText (state.brightness) << ";program=" << state.program;

    return text;
}

std::optional<TestState> TestState::parse (std::string_view text)
{
    if (text.substr (0, statePrefix.size()) != statePrefix)
        return std::nullopt;

    text.remove_prefix (statePrefix.size());
    const auto tagAt = text.find (tagKey);

    if (tagAt == std::string_view::npos)
        return std::nullopt;

    const auto number = text.substr (0, tagAt);
    auto tag = text.substr (tagAt + tagKey.size());
    const auto extrasAt = tag.find (extrasKey);
    TestState extras;

    if (extrasAt != std::string_view::npos)
    {
        // ";wave=<w>;brightness=<hz>;program=<p>", each a number in range, nothing after.
        const auto rest = std::string (tag.substr (extrasAt));
        tag = tag.substr (0, extrasAt);
        int consumed = -1;

        if (std::sscanf (rest.c_str(), ";wave=%d;brightness=%f;program=%d%n",
                         &extras.wave, &extras.brightness, &extras.program, &consumed) != 3
            || consumed != (int) rest.size()
            || extras.wave < 0 || extras.wave > 1
            || ! (extras.brightness >= 200.0f && extras.brightness <= 8000.0f)
            || extras.program < 0 || extras.program >= numPrograms)
            return std::nullopt;
    }

    TestState state;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), state.gain);

    if (number.empty() || error != std::errc() || end != number.data() + number.size()
        || ! (state.gain >= 0.0f && state.gain <= 1.0f) || ! isValidTag (tag))
        return std::nullopt;

    state.tag = juce::String (tag.data(), tag.size());
    state.wave = extras.wave;
    state.brightness = extras.brightness;
    state.program = extras.program;
    return state;
}

//==============================================================================
juce::AudioProcessor::BusesProperties TestInstrument::busesFor (Variant variant)
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if (variant == Variant::effect)
        return BusesProperties().withInput ("Input", stereo, true)
                                .withOutput ("Output", stereo, true);

    // Disabled at creation: the plugin reports no output channels until a host enables the bus.
    return BusesProperties().withOutput ("Output", stereo, variant != Variant::synthMuted);
}

TestInstrument::TestInstrument (Variant v)
    : AudioProcessor (busesFor (v)), variant (v)
{
    addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain",
                                                        juce::NormalisableRange<float> (0.0f, 1.0f),
                                                        TestState{}.gain));
    addParameter (wave = new juce::AudioParameterChoice (juce::ParameterID { "wave", 1 }, "Wave",
                                                         juce::StringArray { "Sine", "Square" }, TestState{}.wave));

    // Its text is the plugin's own ("800 Hz", "1.5 kHz"), not JUCE's plain number.
    const auto hertzText = [] (float hz, int)
    {
        return hz < 1000.0f ? juce::String (juce::roundToInt (hz)) + " Hz"
                            : juce::String (hz / 1000.0f, 1) + " kHz";
    };
    addParameter (brightness = new juce::AudioParameterFloat (juce::ParameterID { "brightness", 1 }, "Brightness",
                                                              juce::NormalisableRange<float> (200.0f, 8000.0f),
                                                              TestState{}.brightness,
                                                              juce::AudioParameterFloatAttributes().withStringFromValueFunction (hertzText)));
    say ("constructed");
}

TestInstrument::~TestInstrument()
{
    say ("destroyed");
}

const juce::String TestInstrument::getName() const
{
    return JucePlugin_Name;
}

bool TestInstrument::acceptsMidi() const
{
    return variant != Variant::effect;
}

bool TestInstrument::hasEditor() const
{
    return variant != Variant::synthNoEditor;
}

juce::AudioProcessorEditor* TestInstrument::createEditor()
{
    return hasEditor() ? new TestEditor (*this, *gain) : nullptr;
}

bool TestInstrument::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const bool outOk = out.isDisabled() || out == juce::AudioChannelSet::mono()
                                        || out == juce::AudioChannelSet::stereo();

    if (variant == Variant::effect)
        return outOk && layouts.getMainInputChannelSet() == out;

    return outOk && layouts.inputBuses.isEmpty();
}

void TestInstrument::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    currentSampleRate = sampleRate;
    reset();
    firstBlock = true;
    say ("prepared " + juce::String (juce::roundToInt (sampleRate)) + " " + juce::String (maximumBlockSize));
}

void TestInstrument::releaseResources()
{
    say ("released");
}

void TestInstrument::reset()
{
    for (auto& voice : voices)
        voice = Voice{};
}

//==============================================================================
void TestInstrument::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    if (firstBlock)
    {
        firstBlock = false;
        say ("first block " + juce::String (numSamples));
    }

    if (variant == Variant::effect)
    {
        // The buffer already holds the input; only outputs without an input need silencing.
        for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, numSamples);

        midi.clear();
        return;
    }

    buffer.clear();
    const float gainNow = gain->get();
    const bool square = wave->getIndex() == 1;
    float* out = buffer.getNumChannels() > 0 ? buffer.getWritePointer (0) : nullptr;
    int rendered = 0;

    for (const auto event : midi)
    {
        const int at = juce::jlimit (rendered, numSamples, event.samplePosition);
        renderVoices (out, rendered, at, gainNow, square);
        rendered = at;
        handleMidi (event.getMessage());
    }

    renderVoices (out, rendered, numSamples, gainNow, square);

    for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
}

void TestInstrument::handleMidi (const juce::MidiMessage& message)
{
    if (message.isNoteOn())
    {
        startNote (message.getNoteNumber(), message.getVelocity());
        say ("note-on " + juce::String (message.getNoteNumber()));
    }
    else if (message.isNoteOff (true))
    {
        stopNote (message.getNoteNumber());
    }
    else if (message.isAllNotesOff() || message.isAllSoundOff())
    {
        reset();
    }
    else if (variant == Variant::synthCrashing && message.isControllerOfType (abortController))
    {
        crash (false);
    }
    else if (variant == Variant::synthCrashing && message.isControllerOfType (segfaultController))
    {
        crash (true);
    }
}

// Audio thread, on purpose: a plugin that crashes while it renders takes its
// host down in the middle of playing, which is what the crash tests need.
void TestInstrument::crash (bool invalidWrite)
{
    if (invalidWrite)
    {
        // A volatile pointer to volatile memory: the compiler can neither see
        // that it is null nor drop the store, so this stays a real invalid
        // write (SIGSEGV), not a trap instruction or nothing at all.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    }

    std::abort();
}

void TestInstrument::startNote (int note, int velocity)
{
    Voice* chosen = nullptr;

    for (auto& voice : voices)
        if (voice.note == note)
            chosen = &voice;

    for (auto& voice : voices)
        if (chosen == nullptr && voice.note < 0)
            chosen = &voice;

    if (chosen == nullptr)
        chosen = &*std::min_element (voices.begin(), voices.end(),
                                     [] (const Voice& a, const Voice& b) { return a.startOrder < b.startOrder; });

    const double frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    *chosen = Voice { note, velocity, 0.0, juce::MathConstants<double>::twoPi * frequency / currentSampleRate,
                      ++notesStarted };
}

void TestInstrument::stopNote (int note)
{
    for (auto& voice : voices)
        if (voice.note == note)
            voice = Voice{};
}

void TestInstrument::renderVoices (float* out, int start, int end, float gainNow, bool square)
{
    for (auto& voice : voices)
    {
        if (voice.note < 0)
            continue;

        const double amplitude = (double) gainNow * voice.velocity / 127.0;

        for (int i = start; i < end; ++i)
        {
            if (out != nullptr)
            {
                const auto sine = std::sin (voice.phase);
                out[i] += (float) (amplitude * (square ? (sine >= 0.0 ? 1.0 : -1.0) : sine));
            }

            voice.phase += voice.delta;
        }

        voice.phase = std::fmod (voice.phase, juce::MathConstants<double>::twoPi);
    }
}

//==============================================================================
void TestInstrument::getStateInformation (juce::MemoryBlock& dest)
{
    // A plugin slow to give its state, as large ones are, for the tests of
    // what a "state" holds up: ORVANE_TEST_SYNTH_STATE_DELAY_MS.
    if (const auto* delay = std::getenv ("ORVANE_TEST_SYNTH_STATE_DELAY_MS"))
        juce::Thread::sleep (std::atoi (delay));

    const auto text = TestState::format ({ gain->get(), tag, wave->getIndex(), brightness->get(), currentProgram.load() });
    dest.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void TestInstrument::setStateInformation (const void* data, int sizeInBytes)
{
    const auto parsed = data != nullptr && sizeInBytes > 0
                          ? TestState::parse ({ static_cast<const char*> (data), (size_t) sizeInBytes })
                          : std::nullopt;
    const auto state = parsed.value_or (TestState{});

    gain->setValueNotifyingHost (gain->convertTo0to1 (state.gain));
    wave->setValueNotifyingHost (wave->convertTo0to1 ((float) state.wave));
    brightness->setValueNotifyingHost (brightness->convertTo0to1 (state.brightness));
    currentProgram = state.program;
    tag = state.tag;
}

//==============================================================================
int TestInstrument::getNumPrograms()
{
    return numPrograms;
}

const juce::String TestInstrument::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, numPrograms) ? programs[index].name : "";
}

void TestInstrument::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, numPrograms))
        return;

    currentProgram = index;
    gain->setValueNotifyingHost (gain->convertTo0to1 (programs[index].gain));
    wave->setValueNotifyingHost (wave->convertTo0to1 ((float) programs[index].wave));
}

//==============================================================================
void TestInstrument::say (const juce::String& line) const
{
    // Both C stdio and iostreams, so a host has to keep the process's stdout
    // itself (not just one of the two buffers) away from its replies.
    if (variant != Variant::chatty)
        return;

    const auto text = "orvane-chatty: " + line;
    std::printf ("%s\n", text.toRawUTF8());
    std::fflush (stdout);
    std::cout << text << std::endl;

    // And past both, to the process's standard output itself, as a plugin
    // with a C runtime of its own (or none) does.
    const auto raw = "orvane-chatty (standard output): " + line + "\n";
   #if JUCE_WINDOWS
    DWORD written = 0;
    WriteFile (GetStdHandle (STD_OUTPUT_HANDLE), raw.toRawUTF8(), (DWORD) raw.getNumBytesAsUTF8(), &written, nullptr);
   #else
    [[maybe_unused]] const auto written = ::write (1, raw.toRawUTF8(), raw.getNumBytesAsUTF8());
   #endif
}

} // namespace orvane::testplugin

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orvane::testplugin::TestInstrument (orvane::testplugin::Variant::ORVANE_TEST_VARIANT);
}
