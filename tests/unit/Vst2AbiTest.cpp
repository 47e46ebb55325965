// Checks our VST2 interface headers where JUCE 7's host code and a plugin
// meet: the blocks JUCE allocates must be large enough for the structs the
// plugin reads from them. Sizes and field offsets themselves are asserted at
// compile time in the headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

// Included under an outer pack(1) to prove the headers pin their own packing
// (their static_asserts fire otherwise) and restore the packing they found.
#pragma pack(push, 1)

namespace Vst2
{
struct AEffect;
#include "hosting/vst2/pluginterfaces/vst2.x/aeffect.h"
#include "hosting/vst2/pluginterfaces/vst2.x/aeffectx.h"
}

struct PackedAfterTheHeaders { char c; int i; };

#pragma pack(pop)

static_assert (sizeof (PackedAfterTheHeaders) == 5, "the headers must restore the packing in force");

// JUCE's VSTMidiEventList allocates 20 bytes plus one pointer per event for
// a VstEvents block; the pointer array must start within those 20 bytes.
static_assert (offsetof (Vst2::VstEvents, events) <= 20, "JUCE's event list would be too short");

namespace
{
    /** How JUCE 7.0.5 sizes a speaker arrangement for a number of channels
        (SpeakerMappings::VstSpeakerConfigurationHolder::allocate). */
    std::size_t juceArrangementBlockSize (int numChannels)
    {
        return (std::size_t) (std::max (8, numChannels) - 8) * sizeof (Vst2::VstSpeakerProperties)
                + sizeof (Vst2::VstSpeakerArrangement);
    }

    /** The bytes JUCE writes, and a plugin reads, for that many speakers. */
    std::size_t bytesUsedBySpeakers (int numChannels)
    {
        return offsetof (Vst2::VstSpeakerArrangement, speakers)
                + (std::size_t) numChannels * sizeof (Vst2::VstSpeakerProperties);
    }
}

class JuceArrangementBlock : public ::testing::TestWithParam<int> {};

TEST_P (JuceArrangementBlock, HoldsEverySpeaker)
{
    const int numChannels = GetParam();
    EXPECT_GE (juceArrangementBlockSize (numChannels), bytesUsedBySpeakers (numChannels))
        << "block for " << numChannels << " speakers";
}

// Empty, mono, stereo, 5.1, 7.1 (the last that fits inline), then the first
// that spills past the inline eight, 7.1.4, 22.2 and a large discrete count.
INSTANTIATE_TEST_SUITE_P (ChannelCounts, JuceArrangementBlock,
                          ::testing::Values (0, 1, 2, 6, 8, 9, 12, 24, 64));
