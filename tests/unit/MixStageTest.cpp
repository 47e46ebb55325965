// Drives the player through real device callbacks and checks what comes out
// of the mix stage.

#include "PlayerTestAccess.h"
#include "PlayerRig.h"

#include <gtest/gtest.h>

using namespace playerrig;

TEST (MixStage, DefaultsToGainPointEightAndAnIdentityToneStage)
{
    Rig rig;

    for (int block = 0; block < 3; ++block)
    {
        const auto start = rig.source.position;
        rig.runBlock();

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < testBlock; ++k)
                ASSERT_EQ (rig.buffers[(size_t) c][(size_t) k], SignalSource::signalAt (start + k) * 0.8f) << c << " " << k;
    }

    EXPECT_EQ (rig.player.toneStage().wetAmount(), 0.0f);
}

TEST (MixStage, BalanceAndVolumeGains)
{
    struct Case { const char* mix; float left; float right; float third; };

    for (const auto& test : { Case { R"({"volume":1,"pan":0.5})",       0.5f,  1.0f,  1.0f },
                              Case { R"({"volume":1,"pan":-0.5})",      1.0f,  0.5f,  1.0f },
                              Case { R"({"volume":0.5,"pan":0})",       0.5f,  0.5f,  0.5f },
                              Case { R"({"volume":1,"pan":1})",         0.0f,  1.0f,  1.0f },
                              Case { R"({"volume":1.5,"pan":-2})",      1.0f,  0.0f,  1.0f },
                              Case { R"({"volume":0.6,"pan":0.25})",    0.45f, 0.6f,  0.6f },
                              Case { R"({})",                           0.0f,  0.0f,  0.0f } })
    {
        Rig rig (3);
        setMix (rig.player, test.mix);
        const auto start = rig.source.position;
        rig.runBlock();

        for (int k = 0; k < testBlock; ++k)
        {
            const auto x = SignalSource::signalAt (start + k);
            ASSERT_FLOAT_EQ (rig.buffers[0][(size_t) k], x * test.left) << test.mix;
            ASSERT_FLOAT_EQ (rig.buffers[1][(size_t) k], x * test.right) << test.mix;
            ASSERT_FLOAT_EQ (rig.buffers[2][(size_t) k], x * test.third) << test.mix;
        }
    }
}

TEST (MixStage, ChannelsFromTheThirdOnGetVolumeOnlyEvenWithTheToneStageOn)
{
    Rig rig (4);
    setMix (rig.player, R"({"volume":0.5,"pan":0.5,"weight":true})");
    rig.player.audioDeviceAboutToStart (&rig.device); // fully wet at once

    const auto start = rig.source.position;
    rig.runBlock();

    float largestToneChange = 0.0f;

    for (int k = 0; k < testBlock; ++k)
    {
        const auto x = SignalSource::signalAt (start + k);
        ASSERT_EQ (rig.buffers[2][(size_t) k], x * 0.5f);
        ASSERT_EQ (rig.buffers[3][(size_t) k], x * 0.5f);
        largestToneChange = std::max (largestToneChange, std::abs (rig.buffers[1][(size_t) k] - x * 0.5f));
    }

    EXPECT_GT (largestToneChange, 0.05f); // the first two channels really went through the stage
}

TEST (MixStage, NullChannelIsSkippedAndTheOthersAreProcessed)
{
    Player player;
    TestDevice device (testRate, 3);
    player.audioDeviceAboutToStart (&device);
    setMix (player, R"({"volume":0.5,"weight":true})");

    std::vector<float> left (64, 0.25f), third (64, 0.25f);
    float* channels[] = { left.data(), nullptr, third.data() };
    player.toneStage().process (channels, 3, 64);

    for (int k = 0; k < 64; ++k)
        ASSERT_EQ (third[(size_t) k], 0.125f);

    EXPECT_NE (left[63], 0.125f); // tone stage ran on channel 0
    EXPECT_GT (player.toneStage().wetAmount(), 0.0f);
}

TEST (MixStage, WetAmountFollowsATwentyMillisecondOnePole)
{
    Rig rig;
    EXPECT_NEAR (rig.player.toneStage().smoothingPerSample(), 0.0010411, 1e-7);

    setMix (rig.player, R"({"volume":1,"weight":true})");

    // 20 ms at 48 kHz is 960 samples: one full block and one partial one.
    rig.runBlock (testBlock);
    rig.runBlock (960 - testBlock);
    EXPECT_NEAR (rig.player.toneStage().wetAmount(), 1.0 - std::exp (-1.0), 1e-3);

    const auto before = rig.player.toneStage().wetAmount();
    rig.runBlock (0);
    EXPECT_EQ (rig.player.toneStage().wetAmount(), before);

    rig.player.audioDeviceAboutToStart (&rig.device);
    EXPECT_EQ (rig.player.toneStage().wetAmount(), 1.0f);

    setMix (rig.player, R"({"volume":1,"weight":false})");
    rig.player.audioDeviceAboutToStart (&rig.device);
    EXPECT_EQ (rig.player.toneStage().wetAmount(), 0.0f);
}

TEST (MixStage, SmoothingFollowsTheDeviceRate)
{
    Rig rig (2, 44100.0);
    EXPECT_NEAR (rig.player.toneStage().smoothingPerSample(), 0.0011331, 1e-7);
}

TEST (MixStage, ToneStageMatchesADoublePrecisionReference)
{
    Rig rig;

    // The same filters in double precision, with the coefficients the player uses.
    const auto shelf = juce::IIRCoefficients::makeLowShelf (testRate, 150.0, 0.707, std::pow (10.0f, 0.15f));
    const auto presence = juce::IIRCoefficients::makePeakFilter (testRate, 2400.0, 0.8, std::pow (10.0f, 0.2f));

    struct Biquad
    {
        const juce::IIRCoefficients& c;
        double v1 = 0, v2 = 0;

        double process (double in)
        {
            const auto out = c.coefficients[0] * in + v1;
            v1 = c.coefficients[1] * in - c.coefficients[3] * out + v2;
            v2 = c.coefficients[2] * in - c.coefficients[4] * out;
            return out;
        }
    };

    Biquad refShelf[2] { { shelf }, { shelf } }, refPresence[2] { { presence }, { presence } };
    const double smoothing = 1.0 - std::exp (-1.0 / (testRate * 0.02));
    double mix = 0.0;
    double largestError = 0.0, largestWetChange = 0.0;

    // Off, switched on, then off again mid-ramp, at full volume and centre.
    const char* mixes[] = { R"({"volume":1})", R"({"volume":1,"weight":true})", R"({"volume":1,"weight":true})",
                            R"({"volume":1,"weight":true})", R"({"volume":1})", R"({"volume":1})" };

    for (auto* m : mixes)
    {
        setMix (rig.player, m);
        const double target = juce::String (m).contains ("true") ? 1.0 : 0.0;
        const auto start = rig.source.position;
        rig.runBlock();

        double endMix = mix;

        for (int c = 0; c < 2; ++c)
        {
            double g = mix;

            for (int k = 0; k < testBlock; ++k)
            {
                const double x = SignalSource::signalAt (start + k);
                const double y = refPresence[c].process (refShelf[c].process (x));
                g += (target - g) * smoothing;
                const double expected = (std::tanh (2.0 * y) - x) * g + x;

                largestError = std::max (largestError, std::abs (rig.buffers[(size_t) c][(size_t) k] - expected));
                largestWetChange = std::max (largestWetChange, std::abs (expected - x));
            }

            endMix = g;
        }

        mix = endMix;
        EXPECT_NEAR (rig.player.toneStage().wetAmount(), mix, 1e-5);
    }

    // Single-precision recursion drifts by ~2e-5 from double; a wrong formula misses by 1e-2 or more.
    EXPECT_LT (largestError, 1e-4);
    EXPECT_GT (largestWetChange, 0.05); // the reference really exercised the wet path
}

TEST (MidiCommand, QueuesTheThreeBytesForTheNextBlock)
{
    Rig rig;
    rig.runBlock();

    const auto arrival = rig.lastCallbackTime + 0.001;
    queueMidi (rig.player, R"({"type":"midi","data":[400,60,100]})", arrival);
    queueMidi (rig.player, R"({"type":"midi","data":[128,60]})", arrival);
    rig.runBlock();

    ASSERT_EQ (rig.source.received.size(), 1u);
    const auto& message = rig.source.received.front();
    ASSERT_EQ (message.getRawDataSize(), 3);
    EXPECT_EQ (message.getRawData()[0], 144);
    EXPECT_EQ (message.getRawData()[1], 60);
    EXPECT_EQ (message.getRawData()[2], 100);
}

TEST (MidiCommand, QueuesOnlyShortMessagesAtTheLengthOfTheirStatus)
{
    struct Case { const char* data; std::vector<juce::uint8> queued; };
    const Case cases[] = {
        { "[192,5,9]",   { 192, 5 } },      // program change: two bytes
        { "[248,1,2]",   { 248 } },         // clock: one
        { "[60,1,2]",    {} },              // a data byte cannot start a message
        { "[240,1,247]", {} },              // nor can a system-exclusive one
        { "[247,1,2]",   {} },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.runBlock();
        queueMidi (rig.player, juce::String (R"({"type":"midi","data":)") + c.data + "}",
                                     rig.lastCallbackTime + 0.001);
        rig.runBlock();

        std::vector<std::vector<juce::uint8>> received;
        for (const auto& m : rig.source.received)
            received.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());

        EXPECT_EQ (received, c.queued.empty() ? decltype (received) {} : decltype (received) { c.queued }) << c.data;
    }
}
