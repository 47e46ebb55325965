// The walk that learns the names of a VST2 plugin's programs where it names
// only the current one, on a plugin whose fresh sound is none of its programs
// (as amsynth's is): the names, and the plugin as it was afterwards.

#include "hosting/PluginPrograms.h"
#include "PlayerRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace Vst2
{
// Declared inside the namespace so that the headers included here define their types in Vst2,
// apart from the global AEffect that JUCE's interface names.
struct AEffect;
#include "hosting/vst2/pluginterfaces/vst2.x/aeffect.h"
#include "hosting/vst2/pluginterfaces/vst2.x/aeffectx.h"
}

namespace
{
    // Offers the same state through two doors: the VST2 dispatcher, which selects programs, and
    // JUCE's interface, which saves and restores the state but reports a failure if a program is
    // selected through it.
    struct WalkedPlugin final : playerrig::InertProcessor<juce::AudioPluginInstance>
    {
        explicit WalkedPlugin (bool answersByIndex) : InertProcessor (2), namesByIndex (answersByIndex)
        {
            effect.magic = 0x56737450;
            effect.numPrograms = numPrograms;
            effect.numParams = 1;
            // The callbacks below are plain function pointers and can capture nothing, so they
            // find their plugin through this pointer.
            effect.object = this;
            effect.getParameter = [] (Vst2::AEffect* e, Vst2::VstInt32) { return static_cast<WalkedPlugin*> (e->object)->value; };
            effect.setParameter = [] (Vst2::AEffect* e, Vst2::VstInt32, float v) { static_cast<WalkedPlugin*> (e->object)->value = v; };
            effect.dispatcher = [] (Vst2::AEffect* e, Vst2::VstInt32 opcode, Vst2::VstInt32 index,
                                    Vst2::VstIntPtr argument, void* ptr, float) -> Vst2::VstIntPtr
            {
                auto& self = *static_cast<WalkedPlugin*> (e->object);

                switch (opcode)
                {
                    case Vst2::effGetProgram: return self.program;
                    case Vst2::effSetProgram:
                        // Selecting a program overwrites the sound and the edited mark. Program 2
                        // sets the value to 0.2, not the fresh 0.75, so selecting the old program
                        // again does not bring the plugin back to where it was.
                        self.program = (int) argument;
                        self.value = 0.1f * (float) argument;
                        self.edited = false;
                        ++self.selections;
                        return 0;
                    case Vst2::effGetProgramName: std::snprintf (static_cast<char*> (ptr), 24, "Preset %d", self.program); return 0;
                    case Vst2::effGetProgramNameIndexed:
                        // Returning 0 says that the question was not answered, which leaves
                        // walking through the programs as the way to learn their names.
                        if (! self.namesByIndex)
                            return 0;
                        std::snprintf (static_cast<char*> (ptr), 24, "Preset %d", index);
                        return 1;
                    default: return 0;
                }
            };
        }

        void fillInPluginDescription (juce::PluginDescription& d) const override { d.pluginFormatName = "VST"; d.name = "Walked"; }
        void getExtensions (juce::ExtensionsVisitor& visitor) const override
        {
            struct Client : juce::ExtensionsVisitor::VSTClient
            {
                explicit Client (const Vst2::AEffect& e) : effectIn (e) {}
                ::AEffect* getAEffectPtr() const noexcept override { return reinterpret_cast<::AEffect*> (const_cast<Vst2::AEffect*> (&effectIn)); }
                // A reference to the plugin's own effect, so the pointer handed out stays valid
                // after this local client is gone.
                const Vst2::AEffect& effectIn;
            } client (effect);
            visitor.visitVSTClient (client);
        }

        int getNumPrograms() override { return numPrograms; }
        int getCurrentProgram() override { return program; }
        void setCurrentProgram (int) override { ADD_FAILURE() << "selected through JUCE, not the format"; }
        // Only the current program has a name here; any other index gives an empty string, so
        // asking JUCE for each name in turn would not be enough.
        const juce::String getProgramName (int index) override { return index == program ? "Preset " + juce::String (program) : juce::String(); }
        void changeProgramName (int, const juce::String&) override {}

        void getStateInformation (juce::MemoryBlock& block) override
        {
            // The block may hold an earlier state, and append would add to it.
            block.reset();
            // The three values are written as raw bytes in this order, and setStateInformation has
            // to read them back in the same order.
            block.append (&program, sizeof (program));
            block.append (&value, sizeof (value));
            block.append (&edited, sizeof (edited));
        }

        void setStateInformation (const void* data, int size) override
        {
            ASSERT_EQ (size, (int) (sizeof (program) + sizeof (value) + sizeof (edited)));
            // The bytes are copied because the data need not be aligned for the types. The values
            // are set directly, without selecting a program, so an edited sound survives the
            // restore.
            std::memcpy (&program, data, sizeof (program));
            std::memcpy (&value, static_cast<const char*> (data) + sizeof (program), sizeof (value));
            std::memcpy (&edited, static_cast<const char*> (data) + sizeof (program) + sizeof (value), sizeof (edited));
        }

        static constexpr int numPrograms = 300;
        const bool namesByIndex;
        // The number of selections is not part of the saved state, so a walk may raise it without
        // changing the comparison before and after.
        int program = 2, selections = 0;
        float value = 0.75f;    // fresh: the sound of none of its programs, a parameter
        bool edited = true;     // and a part of its state that is no parameter
        Vst2::AEffect effect {};
    };
}

TEST (ProgramNames, AreLearntByTheWalkAndThePluginIsLeftAsItWas)
{
    WalkedPlugin plugin (false);
    juce::MemoryBlock before, after;
    plugin.getStateInformation (before);

    const auto names = PluginPrograms::learnNames (plugin);

    ASSERT_EQ (names.size(), WalkedPlugin::numPrograms);
    // The first and last programs, the current one and a neighbour: an index that is off by one
    // shows at the ends.
    for (const auto index : { 0, 1, 2, 299 })
        EXPECT_EQ (names[index], "Preset " + juce::String (index));

    plugin.getStateInformation (after);
    // This compares the program, the value and the edited mark at once. A walk that merely
    // selected program 2 again would leave 0.2 and false in place of 0.75 and true.
    EXPECT_EQ (after, before);
    EXPECT_EQ (plugin.program, 2);

    // "programs" names every one, the current one as the plugin does.
    const auto reply = PluginPrograms::listReply (plugin, names);
    EXPECT_EQ (reply["programs"][0].toString(), "Preset 0");
    EXPECT_EQ (reply["programs"][299].toString(), "Preset 299");
    EXPECT_EQ ((int) reply["current"], 2);
}

TEST (ProgramNames, AreNotWalkedForAPluginThatNamesThemByIndex)
{
    WalkedPlugin plugin (true);
    // An empty list means that there was nothing to learn by walking, not that the plugin has no
    // programs.
    EXPECT_TRUE (PluginPrograms::learnNames (plugin).isEmpty());
    // Not even a selection that is undone afterwards is allowed here.
    EXPECT_EQ (plugin.selections, 0);
}
