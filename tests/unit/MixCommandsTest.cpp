#include "app/MixCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    juce::var parse (const char* json) { return juce::JSON::parse (juce::String (json)); }
}

struct MixCase
{
    const char* json;
    float volume;
    float pan;
    bool weight;
};

class MixCommandReading : public ::testing::TestWithParam<MixCase> {};

TEST_P (MixCommandReading, ClampsAndDefaults)
{
    const auto settings = mixSettingsFromCommand (parse (GetParam().json));
    EXPECT_FLOAT_EQ (settings.volume, GetParam().volume);
    EXPECT_FLOAT_EQ (settings.pan, GetParam().pan);
    EXPECT_EQ (settings.weight, GetParam().weight);
}

INSTANTIATE_TEST_SUITE_P (Cases, MixCommandReading, ::testing::Values (
    MixCase { R"({"type":"mix","volume":0.5,"pan":0.25,"weight":true})", 0.5f, 0.25f, true },
    MixCase { R"({"type":"mix","volume":1.5,"pan":-2,"weight":true})",   1.0f, -1.0f, true },
    MixCase { R"({"type":"mix","volume":-0.5,"pan":7})",                 0.0f, 1.0f, false },
    MixCase { R"({"type":"mix"})",                                       0.0f, 0.0f, false },
    MixCase { R"({"type":"mix","volume":null,"pan":null,"weight":null})", 0.0f, 0.0f, false },
    MixCase { R"({"type":"mix","volume":true,"pan":false,"weight":2})",  1.0f, 0.0f, true },
    MixCase { R"({"type":"mix","volume":"0.25","pan":"-0.5","weight":0})", 0.25f, -0.5f, false },
    MixCase { R"({"type":"mix","volume":"nan","pan":"nan"})",            0.0f, 0.0f, false },
    MixCase { R"({"type":"mix","volume":1e300,"pan":-1e300})",           1.0f, -1.0f, false },
    MixCase { R"([1,2,3])",                                              0.0f, 0.0f, false }
));

TEST (MidiCommandReading, CutsEachElementToItsLowByte)
{
    using Bytes = std::array<juce::uint8, 3>;

    EXPECT_EQ (midiBytesFromCommand (parse (R"({"data":[144,60,100]})")), (Bytes { 144, 60, 100 }));
    EXPECT_EQ (midiBytesFromCommand (parse (R"({"data":[400,-1,256]})")), (Bytes { 144, 255, 0 }));
    EXPECT_EQ (midiBytesFromCommand (parse (R"({"data":[144.9,-0.5,60.2,99]})")), (Bytes { 144, 0, 60 }));
    EXPECT_EQ (midiBytesFromCommand (parse (R"({"data":["144","60",true]})")), (Bytes { 144, 60, 1 }));
    EXPECT_EQ (midiBytesFromCommand (parse (R"({"data":[1e300,-1e300,4294967440]})")), (Bytes { 0, 0, 144 }));
}

TEST (MidiCommandReading, IgnoresDataThatIsNotAnArrayOfThree)
{
    for (auto* json : { R"({"type":"midi"})", R"({"data":null})", R"({"data":"144,60,100"})",
                        R"({"data":{"0":144,"1":60,"2":100}})", R"({"data":[]})", R"({"data":[144,60]})" })
        EXPECT_FALSE (midiBytesFromCommand (parse (json)).has_value()) << json;
}
