// Whose state a block of state bytes names: a VST2 bank or program chunk
// carries its plugin's unique id, which must be the loaded plugin's.

#include "hosting/StateOwner.h"
#include "PlayerRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    /** A plugin instance that describes itself as the given format and id. */
    struct Described : playerrig::InertProcessor<juce::AudioPluginInstance>
    {
        Described (const char* format, int id) : InertProcessor (2), formatName (format), uniqueId (id) {}

        void fillInPluginDescription (juce::PluginDescription& d) const override
        {
            d.name = "described";
            d.pluginFormatName = formatName;
            d.uniqueId = uniqueId;
        }

        juce::String formatName;
        int uniqueId;
    };

    /** The header JUCE's VST2 host writes before a plugin's chunk or parameters. */
    std::vector<juce::uint8> chunkOf (const char* chunkMagic, juce::uint32 id)
    {
        std::vector<juce::uint8> bytes (60, 0);
        std::memcpy (bytes.data(), "CcnK", 4);
        bytes[6] = 1;                                   // the chunk's size, big-endian
        std::memcpy (bytes.data() + 8, chunkMagic, 4);
        bytes[15] = 1;                                  // its version
        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (16 + i)] = (juce::uint8) (id >> (24 - 8 * i));
        return bytes;
    }
}

TEST (StateOwner, AVst2ChunkMustNameTheLoadedPlugin)
{
    const Described kars ("VST", 0x4b617273), vst3 ("VST3", 0x4b617273);

    struct Case { std::vector<juce::uint8> state; const Described& plugin; bool another; };

    for (const auto& c : { Case { chunkOf ("FBCh", 0x4b617273), kars, false },
                           Case { chunkOf ("FxBk", 0x4b617273), kars, false },
                           Case { chunkOf ("FBCh", 0x4e656b6f), kars, true },      // Nekobi's
                           Case { chunkOf ("FPCh", 0xffffff01), kars, true },      // a negative id
                           Case { chunkOf ("FBCh", 0x4e656b6f), vst3, false },     // a VST3 state names nobody
                           Case { { 'C', 'c', 'n', 'K', 0 }, kars, false },        // too short to tell
                           Case { { 'x', 'm', 'l', '!', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4 }, kars, false } })
        EXPECT_EQ (StateOwner::namesAnotherPlugin (c.state.data(), c.state.size(), c.plugin), c.another);

    const auto negative = chunkOf ("FBCh", 0xffffff01);
    EXPECT_FALSE (StateOwner::namesAnotherPlugin (negative.data(), negative.size(), Described ("VST", (int) 0xffffff01)));
}
