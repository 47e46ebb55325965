#include "support/ReplyFormat.h"

#include <gtest/gtest.h>

namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();

        for (auto& [name, value] : properties)
            o->setProperty (name, value);

        return juce::var (o);
    }

    std::string quoted (const juce::String& text)
    {
        std::string out;
        ReplyFormat::appendQuoted (out, text);
        return out;
    }
}

struct EscapeCase
{
    const char* name;
    juce::String text;
    std::string expected;
};

class ReplyStringEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P (ReplyStringEscaping, WritesTheExpectedBytes)
{
    EXPECT_EQ (quoted (GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, ReplyStringEscaping, ::testing::Values (
    EscapeCase { "plain",          "Gravacao VST",        "\"Gravacao VST\"" },
    EscapeCase { "quote",          "say \"hi\"",          "\"say \\\"hi\\\"\"" },
    EscapeCase { "backslash",      "C:\\VST\\a.dll",      "\"C:\\\\VST\\\\a.dll\"" },
    EscapeCase { "backspace",      "a\bb",                "\"a\\bb\"" },
    EscapeCase { "tab",            "a\tb",                "\"a\\tb\"" },
    EscapeCase { "lineFeed",       "a\nb",                "\"a\\nb\"" },
    EscapeCase { "formFeed",       "a\fb",                "\"a\\fb\"" },
    EscapeCase { "carriageReturn", "a\rb",                "\"a\\rb\"" },
    EscapeCase { "bell",           "a\ab",                "\"a\\u0007b\"" },
    EscapeCase { "escape",         "a\x1b" "b",           "\"a\\u001bb\"" },
    EscapeCase { "unitSeparator",  "\x1f",                "\"\\u001f\"" },
    EscapeCase { "delete",         "a\x7f" "b",           "\"a\x7f" "b\"" },
    EscapeCase { "accents",        juce::String::fromUTF8 ("Dispositivo de áudio indisponível."),
                                   "\"Dispositivo de \xc3\xa1udio indispon\xc3\xadvel.\"" },
    EscapeCase { "astral",         juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9"), "\"\xf0\x9f\x8e\xb9\"" },
    EscapeCase { "empty",          "",                    "\"\"" }
), [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (ReplyLayout, StatusRepliesMatchTheWireFormat)
{
    EXPECT_EQ (ReplyFormat::toJsonLine (object ({ { "ok", true }, { "name", "Gravacao VST" } })),
               R"({"ok": true, "name": "Gravacao VST"})");

    EXPECT_EQ (ReplyFormat::toJsonLine (object ({ { "ok", false }, { "error", juce::String::fromUTF8 ("Nenhum instrumento VST encontrado neste arquivo.") } })),
               R"({"ok": false, "error": "Nenhum instrumento VST encontrado neste arquivo."})");
}

TEST (ReplyLayout, KeepsPropertyOrderAndFormatsOtherValuesOnOneLine)
{
    juce::Array<juce::var> list { 1, 2.5, juce::var(), "x\ny" };
    const auto reply = object ({ { "z", 1 }, { "a", juce::var (list) }, { "m", object ({}) } });

    EXPECT_EQ (ReplyFormat::toJsonLine (reply), R"({"z": 1, "a": [1, 2.5, null, "x\ny"], "m": {}})");
}
