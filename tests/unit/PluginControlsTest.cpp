#include "support/ReplyFormat.h"
#include "hosting/PluginParameters.h"
#include "hosting/PluginPrograms.h"
#include "PlayerRig.h"

#include <gtest/gtest.h>

namespace
{
    /** Programs and parameters of each kind the replies describe, and nothing else. */
    struct ControlledProcessor final : juce::AudioProcessor
    {
        ControlledProcessor()
        {
            addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain",
                                                                juce::NormalisableRange<float> (0.0f, 1.0f), 0.1f));
            addParameter (new juce::AudioParameterChoice (juce::ParameterID { "wave", 1 }, "Wave",
                                                          juce::StringArray { "Sine", "Square", "Saw" }, 1));
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { "cut", 1 }, juce::String::fromUTF8 ("Brilho \"é\""),
                                                         juce::NormalisableRange<float> (200.0f, 8000.0f), 1500.0f,
                                                         juce::AudioParameterFloatAttributes()
                                                             .withLabel ("Hz")
                                                             .withAutomatable (false)
                                                             .withStringFromValueFunction ([] (float hz, int) { return juce::String (hz / 1000.0f, 1) + " kHz"; })));
            addParameter (bypass = new juce::AudioParameterBool (juce::ParameterID { "7", 1 }, "Bypass", false));
        }

        const juce::String getName() const override { return "Controlled"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using AudioProcessor::processBlock;  // the double-precision one stays JUCE's
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
        juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

        int getNumPrograms() override { return numPrograms; }
        int getCurrentProgram() override { return current; }
        void setCurrentProgram (int index) override { current = index; ++selections; }
        const juce::String getProgramName (int index) override
        {
            static const char* const names[] = { "Piano", "Cordas", "Pad \xc3\xa9t\xc3\xa9r\xc3\xa9o" };
            return juce::String::fromUTF8 (names[index]);
        }
        void changeProgramName (int, const juce::String&) override {}

        juce::AudioParameterFloat* gain = nullptr;
        juce::AudioParameterBool* bypass = nullptr;
        int numPrograms = 3, current = 1, selections = 0;
    };

    juce::var command (const char* json) { return juce::JSON::parse (json); }
    std::string line (const juce::var& reply) { return ReplyFormat::toJsonLine (reply); }
}

TEST (PluginPrograms, ListsNamesAndTheCurrentOne)
{
    ControlledProcessor plugin;
    EXPECT_EQ (line (PluginPrograms::listReply (plugin)),
               "{\"ok\": true, \"programs\": [\"Piano\", \"Cordas\", \"Pad \xc3\xa9t\xc3\xa9r\xc3\xa9o\"], \"current\": 1}");

    plugin.numPrograms = 0;
    EXPECT_EQ (line (PluginPrograms::listReply (plugin)), R"({"ok": true, "programs": [], "current": null})");
}

TEST (PluginPrograms, SelectsAnIndexInRangeAndNothingElse)
{
    struct Case { const char* json; int selected; };   // selected -1: refused

    for (const auto& c : { Case { R"({"type": "program", "index": 2})", 2 },
                           Case { R"({"type": "program", "index": 0.0})", 0 },
                           Case { R"({"type": "program", "index": 3})", -1 },
                           Case { R"({"type": "program", "index": -1})", -1 },
                           Case { R"({"type": "program", "index": 1.5})", -1 },
                           Case { R"({"type": "program", "index": "1"})", -1 },
                           Case { R"({"type": "program", "index": true})", -1 },
                           Case { R"({"type": "program", "index": 4294967296})", -1 },
                           Case { R"({"type": "program"})", -1 } })
    {
        ControlledProcessor plugin;
        const auto reply = line (PluginPrograms::select (plugin, command (c.json)));

        if (c.selected < 0)
        {
            EXPECT_EQ (reply, R"({"ok": false, "error": "Programa inexistente."})") << c.json;
            EXPECT_EQ (plugin.selections, 0) << c.json;
        }
        else
        {
            EXPECT_EQ (reply, "{\"ok\": true, \"name\": \"" + plugin.getProgramName (c.selected).toStdString() + "\"}") << c.json;
            EXPECT_EQ (plugin.current, c.selected) << c.json;
        }
    }
}

TEST (PluginParameters, DescribesEachParameterInOrder)
{
    ControlledProcessor plugin;
    EXPECT_EQ (line (PluginParameters::listReply (plugin)),
               "{\"ok\": true, \"parameters\": ["
               "{\"index\": 0, \"id\": \"gain\", \"name\": \"Gain\", \"value\": 0.1, \"text\": \"0.1000000\", \"label\": \"\", "
               "\"steps\": 0, \"automatable\": true, \"program\": false, \"bypass\": false}, "
               "{\"index\": 1, \"id\": \"wave\", \"name\": \"Wave\", \"value\": 0.5, \"text\": \"Square\", \"label\": \"\", "
               "\"steps\": 3, \"automatable\": true, \"program\": false, \"bypass\": false}, "
               "{\"index\": 2, \"id\": \"cut\", \"name\": \"Brilho \\\"\xc3\xa9\\\"\", \"value\": 0.16666667, "
               "\"text\": \"1.5 kHz\", \"label\": \"Hz\", "
               "\"steps\": 0, \"automatable\": false, \"program\": false, \"bypass\": false}, "
               "{\"index\": 3, \"id\": \"7\", \"name\": \"Bypass\", \"value\": 0.0, \"text\": \"Off\", \"label\": \"\", "
               "\"steps\": 2, \"automatable\": true, \"program\": false, \"bypass\": true}]}");
}

TEST (PluginParameters, SetsTheNamedParameterClampedAndIgnoresTheUnusable)
{
    struct Case { const char* json; int parameter; float value; };   // parameter -1: nothing changes

    for (const auto& c : { Case { R"({"index": 0, "value": 0.25})", 0, 0.25f },
                           Case { R"({"index": 0.0, "value": 1})", 0, 1.0f },
                           Case { R"({"index": 0, "value": 7.5})", 0, 1.0f },
                           Case { R"({"index": 0, "value": -2})", 0, 0.0f },
                           Case { R"({"id": "wave", "value": 1})", 1, 1.0f },
                           Case { R"({"id": 7, "value": 1})", 3, 1.0f },
                           Case { R"({"id": 7.0, "value": 1})", 3, 1.0f },
                           Case { R"({"id": "gain", "index": 1, "value": 0.75})", 0, 0.75f },
                           Case { R"({"id": "nope", "index": 0, "value": 0.75})", -1, 0 },
                           Case { R"({"index": 4, "value": 0.5})", -1, 0 },
                           Case { R"({"index": -1, "value": 0.5})", -1, 0 },
                           Case { R"({"index": 0.5, "value": 0.5})", -1, 0 },
                           Case { R"({"index": "0", "value": 0.5})", -1, 0 },
                           Case { R"({"index": 0, "value": "0.5"})", -1, 0 },
                           Case { R"({"index": 0, "value": true})", -1, 0 },
                           Case { R"({"index": 0, "value": null})", -1, 0 },
                           Case { R"({"index": 0})", -1, 0 } })
    {
        ControlledProcessor plugin;
        juce::Array<float> before;

        for (auto* p : plugin.getParameters())
            before.add (p->getValue());

        EXPECT_EQ (PluginParameters::apply (plugin, command (c.json)), c.parameter >= 0) << c.json;

        for (auto* p : plugin.getParameters())
        {
            const auto expected = p->getParameterIndex() == c.parameter ? c.value : before[p->getParameterIndex()];
            EXPECT_FLOAT_EQ (p->getValue(), expected) << c.json << " parameter " << p->getParameterIndex();
        }
    }
}

TEST (PluginParameters, TellsControllerStandInsByFlagsNameAndPlaceInTheRun)
{
    // JUCE's VST3 wrapper adds "MIDI CC <channel>|<controller>" at ParamID
    // offset + channel * 130 + controller, neither automatable nor stepped.
    struct Param { const char* id; const char* name; bool automatable; bool standIn; };
    const Param table[] = { { "1", "Cutoff", true, false },
                            { "1000", "MIDI CC 0|0", false, true },
                            { "1132", "MIDI CC 1|2", false, true },
                            { "3079", "MIDI CC 15|129", false, true },
                            { "1133", "MIDI CC 1|2", false, false },      // not its place in the run
                            { "1005", "MIDI CC 0|5", true, false },       // automatable: a knob of its own
                            { "3080", "MIDI CC 16|0", false, false },     // no such channel
                            { "1130", "MIDI CC 0|130", false, false },    // no such controller
                            { "1007", "Aftertouch", false, false },
                            { "cc9", "MIDI CC 0|9", false, false } };     // no ParamID of the run

    playerrig::InertProcessor<juce::AudioProcessor> plugin (2);

    for (const auto& p : table)
        plugin.addParameter (new juce::AudioParameterFloat (juce::ParameterID { p.id, 1 }, p.name,
                                                            juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f,
                                                            juce::AudioParameterFloatAttributes().withAutomatable (p.automatable)));

    const auto standIns = PluginParameters::midiControllerStandIns (plugin.getParameters());
    ASSERT_EQ (standIns.size(), std::size (table));

    for (size_t i = 0; i < standIns.size(); ++i)
        EXPECT_EQ (standIns[i], table[i].standIn) << table[i].id << " " << table[i].name;

    // The list leaves them out and keeps every other index; they take no value.
    const auto reply = PluginParameters::listReply (plugin, standIns);
    juce::Array<int> listed;

    for (const auto& entry : *reply["parameters"].getArray())
        listed.add ((int) entry["index"]);

    EXPECT_EQ (listed, (juce::Array<int> { 0, 4, 5, 6, 7, 8, 9 }));
    EXPECT_FALSE (PluginParameters::apply (plugin, command (R"({"index": 2, "value": 0.5})"), standIns));
    EXPECT_FALSE (PluginParameters::apply (plugin, command (R"({"id": "1132", "value": 0.5})"), standIns));
    EXPECT_FLOAT_EQ (plugin.getParameters()[2]->getValue(), 0.0f);
    EXPECT_TRUE (PluginParameters::apply (plugin, command (R"({"index": 4, "value": 0.5})"), standIns));

    // Without the run's first parameter there is no run to place the others in.
    juce::Array<juce::AudioProcessorParameter*> withoutFirst (plugin.getParameters());
    withoutFirst.remove (1);
    for (const auto flag : PluginParameters::midiControllerStandIns (withoutFirst))
        EXPECT_FALSE (flag);
}
