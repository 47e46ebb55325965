#pragma once

// The instruments the end-to-end tests load. One processor, built as several
// VST3 bundles; ORVANE_TEST_VARIANT (see TestInstrument.cpp) picks the bundle.
//
// Sound (synth, synth-no-editor, chatty and muted variants):
//   Up to 16 voices, one per sounding note. A note-on (any channel, velocity v
//   from 1 to 127) at note n starts, at that note-on's sample position, the voice
//       out[t] = gain * (v / 127) * sin(2 * pi * f * t / sampleRate),
//       f = 440 * 2^((n - 69) / 12),    t = 0, 1, 2, ... samples since the note-on
//   and the output is the plain sum of all voices (no clipping, no smoothing).
//   With the default gain of 0.5 and velocity 127 one voice has amplitude 0.5
//   (RMS 0.5 / sqrt(2)). "gain" and "wave" are read once at the start of each
//   block. With "wave" at "Square" each voice plays sign(sin(...)) instead,
//   at the same amplitude.
//   A note-off (or a note-on with velocity 0) for n silences its voice at once,
//   at the event's sample position: there is no release. A note-on for a note
//   that is already sounding restarts that voice (phase 0, new velocity). A
//   seventeenth note steals the oldest voice. CC 120 and CC 123 silence all.
//   Every output channel carries the same signal.
//
// The crashing variant ends its host process abruptly when it renders a
// controller change (any channel, any value): controller 118 writes through a
// null pointer (SIGSEGV), 119 calls std::abort (SIGABRT). It exists so that a
// parent's crash recovery can be tested against real crashes.
//
// The effect variant copies its stereo input to its stereo output unchanged; it
// has the same "gain" parameter and state format, but gain does not touch audio.
//
// Programs: "Default" (gain 0.5, sine), "Soft" (gain 0.25, sine) and
//   "Square" (gain 0.5, square); selecting one sets those parameters and
//   leaves "brightness" alone.
//
// State: getStateInformation writes exactly the text
//       orvane-test-state;gain=<g>;tag=<tag>
//   (no terminator), where <g> is the shortest decimal form of the gain float
//   ("0.5") and <tag> is "default" until a state with another tag is loaded;
//   when wave, brightness or program differ from their defaults, the text goes on
//       ;wave=<index>;brightness=<hz>;program=<index>
//   setStateInformation accepts only text of exactly that shape with 0 <= g <= 1
//   and a tag of 1 to 4 MiB of printable ASCII characters other than ';'. Anything
//   else (empty, truncated, foreign) resets the plugin to its defaults: gain 0.5,
//   tag "default". The tag only travels through state, so a test can tell
//   exactly which state the plugin was given.
//   With ORVANE_TEST_SYNTH_STATE_DELAY_MS set, getStateInformation first
//   sleeps that long, as a plugin with a large state takes its time.
//   Note: JUCE's VST3 wrapper appends private data (bypass state) to these bytes
//   in the VST3 stream and strips it again on load, and JUCE's VST3 host wraps
//   the stream in XML of its own; the text above is what the processor sees.
//
// Parameters as a VST3 host sees them: "Gain" (continuous), "Wave" (a choice
// of "Sine" and "Square": two steps), "Brightness" (200 Hz to 8 kHz, which the
// plugin writes as "800 Hz" or "1.5 kHz"; it does not touch the sound), then
// "Bypass" and "Program" (added by JUCE's wrapper) and, for every variant that
// takes MIDI, 16 x 130 "MIDI CC c|n" parameters through which the wrapper turns
// the host's controller data into MIDI.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <string_view>

namespace orvane::testplugin
{

enum class Variant
{
    synth,          // the reference instrument, with an editor
    synthNoEditor,  // as synth, hasEditor() is false
    effect,         // stereo pass-through, takes no MIDI
    chatty,         // as synth, and prints to stdout while loading and rendering
    synthMuted,     // as synth, but its output bus starts disabled (0 channels)
    synthCrashing   // as synth, and CC 118 or 119 ends the process from the audio thread
};

struct TestState
{
    float gain = 0.5f;
    juce::String tag { "default" };
    int wave = 0;               // 0 sine, 1 square
    float brightness = 1500.0f; // Hz
    int program = 0;

    static juce::String format (const TestState&);
    static std::optional<TestState> parse (std::string_view text);
};

class TestInstrument final : public juce::AudioProcessor
{
public:
    explicit TestInstrument (Variant);
    ~TestInstrument() override;

    const juce::String getName() const override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;  // the double-precision one stays JUCE's

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override;
    bool producesMidi() const override { return false; }

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static constexpr int maxVoices = 16;

private:
    struct Voice
    {
        int note = -1;  // -1: silent
        int velocity = 0;
        double phase = 0.0, delta = 0.0;
        juce::uint64 startOrder = 0;
    };

    static BusesProperties busesFor (Variant);
    void handleMidi (const juce::MidiMessage&);
    [[noreturn]] static void crash (bool invalidWrite);
    void startNote (int note, int velocity);
    void stopNote (int note);
    void renderVoices (float* out, int start, int end, float gainNow, bool square);
    void say (const juce::String& line) const;

    const Variant variant;
    juce::AudioParameterFloat* gain = nullptr;  // owned by the AudioProcessor
    juce::AudioParameterChoice* wave = nullptr;
    juce::AudioParameterFloat* brightness = nullptr;
    std::atomic<int> currentProgram { 0 };
    juce::String tag { TestState{}.tag };

    std::array<Voice, maxVoices> voices {};
    juce::uint64 notesStarted = 0;
    double currentSampleRate = 44100.0;
    bool firstBlock = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestInstrument)
};

} // namespace orvane::testplugin
