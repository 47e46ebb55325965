#include "support/ReplyFormat.h"
#include "app/StatusReport.h"

#include <gtest/gtest.h>

namespace
{
    struct StatusCase
    {
        const char* name;
        StatusReport report;
        std::string expected;
    };

    StatusReport::Device jack (double rate) { return { "JACK", "system", rate, 512 }; }
}

class StatusReplyLayout : public ::testing::TestWithParam<StatusCase> {};

TEST_P (StatusReplyLayout, WritesTheExpectedLine)
{
    EXPECT_EQ (ReplyFormat::toJsonLine (GetParam().report.toReply()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, StatusReplyLayout, ::testing::Values (
    StatusCase { "nothing",
                 {},
                 R"({"ok": true, "plugin": null, "recording": false, "device": null, "chosenDevice": null})" },
    StatusCase { "everything",
                 { StatusReport::Plugin { "Orvane Test Synth", "/p/Synth.vst3", "VST3-1a2b3c4d" }, true, jack (48000.0) },
                 R"({"ok": true, "plugin": {"name": "Orvane Test Synth", "path": "/p/Synth.vst3", "id": "VST3-1a2b3c4d"}, "recording": true, )"
                 R"("device": {"type": "JACK", "name": "system", "sampleRate": 48000, "blockSize": 512}, "chosenDevice": null})" },
    StatusCase { "deviceLost",
                 { StatusReport::Plugin { "Synth", "C:\\VST\\a.dll", "VST2-4f725632" }, false, std::nullopt },
                 R"({"ok": true, "plugin": {"name": "Synth", "path": "C:\\VST\\a.dll", "id": "VST2-4f725632"}, "recording": false, "device": null, "chosenDevice": null})" },
    StatusCase { "fractionalRate",
                 { std::nullopt, false, jack (44099.5) },
                 R"({"ok": true, "plugin": null, "recording": false, )"
                 R"("device": {"type": "JACK", "name": "system", "sampleRate": 44099.5, "blockSize": 512}, "chosenDevice": null})" },
    StatusCase { "onTheDefaultWhileTheChosenIsGone",
                 { std::nullopt, false, jack (48000.0), StatusReport::Device { "ALSA", "Orvane; pulse", 44100.0, 256 } },
                 R"({"ok": true, "plugin": null, "recording": false, )"
                 R"("device": {"type": "JACK", "name": "system", "sampleRate": 48000, "blockSize": 512}, )"
                 R"("chosenDevice": {"type": "ALSA", "name": "Orvane; pulse", "sampleRate": 44100, "blockSize": 256}})" },
    StatusCase { "textAsItCame",
                 { StatusReport::Plugin { juce::String::fromUTF8 ("S\xc3\xadntese \"1\""), juce::String::fromUTF8 ("/m\xc3\xbasica/a\nb.so"), "VST2-0000002a" },
                   false, StatusReport::Device { "Windows Audio", juce::String::fromUTF8 ("Alto-falantes (Realtek\xc2\xae)"), 44100.0, 448 } },
                 "{\"ok\": true, \"plugin\": {\"name\": \"S\xc3\xadntese \\\"1\\\"\", \"path\": \"/m\xc3\xbasica/a\\nb.so\", \"id\": \"VST2-0000002a\"}, "
                 "\"recording\": false, \"device\": {\"type\": \"Windows Audio\", \"name\": \"Alto-falantes (Realtek\xc2\xae)\", "
                 "\"sampleRate\": 44100, \"blockSize\": 448}, \"chosenDevice\": null}" }
), [] (const auto& testCase) { return std::string (testCase.param.name); });
