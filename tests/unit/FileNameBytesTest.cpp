/*
 * Sends file names through the JSON line protocol and back, as bytes. ReplyFormat::appendQuoted
 * writes the bytes as a JSON string, which is spliced into a "load" command, parsed by
 * GuardedJson::parseLine and turned into a path again by FileNameBytes::pathFromJson. A byte that
 * is no part of valid UTF-8 travels as the lone surrogate 0xDC00 plus its value, and a path that
 * JUCE's strings cannot hold comes back empty. The second test feeds hand-written lines to the
 * reading side alone, to show where such escapes count.
 */
#include "support/FileNameBytes.h"
#include "support/GuardedJson.h"
#include "support/ReplyFormat.h"

#include <gtest/gtest.h>

namespace
{
    std::string quoted (const char* bytes)
    {
        std::string out;
        ReplyFormat::appendQuoted (out, bytes);
        return out;
    }

    /** The path a "load" of this JSON string gets, as bytes; nothing when refused. */
    std::optional<std::string> pathReadBack (const std::string& json)
    {
        // The string goes in as it is, so `json` must bring its own quotes.
        const auto path = FileNameBytes::pathFromJson (GuardedJson::parseLine ("{\"type\":\"load\",\"path\":" + json + "}")["path"]);
        return path.isEmpty() ? std::nullopt : std::optional<std::string> (path.toRawUTF8());
    }
}

TEST (FileNameBytes, BytesThatAreNotUtf8AreWrittenAsEscapesAndReadBackWhereJuceHoldsThem)
{
    // `json` is the exact text expected, quotes included. `held` decides two checks: what
    // juceHoldsAsTheyAre answers, and whether the path reads back or is refused.
    struct Case { const char* name; const char* bytes; const char* json; bool held; };

    for (const auto& c : { Case { "ASCII",                 "/p/a.so",            R"("/p/a.so")",                    true },
                           Case { "two bytes",             "Caf\xc3\xa9",        "\"Caf\xc3\xa9\"",                 true },
                           Case { "three bytes",           "\xe2\x82\xac",       "\"\xe2\x82\xac\"",                true },
                           Case { "four bytes",            "\xf0\x9f\x8e\xb9",   "\"\xf0\x9f\x8e\xb9\"",            true },
                           Case { "Latin-1 letter",        "Kars-\xe9.so",       R"("Kars-\udce9.so")",             true },
                           Case { "two of three bytes",    "\xe9\xa9x",          R"("\udce9\udca9x")",              true },
                           Case { "lone continuation",     "a\xbf" "b",          R"("a\udcbfb")",                   true },
                           Case { "encoded surrogate",     "\xed\xa0\x80x",      R"("\udced\udca0\udc80x")",        true },
                           Case { "above U+10FFFF",        "\xf4\x90\x80\x80x",  R"("\udcf4\udc90\udc80\udc80x")",  true },
                           Case { "UTF-8 beside a byte",   "\xc3\xa9\xe9xyz",    "\"\xc3\xa9\\udce9xyz\"",          true },
                           // JUCE would copy more bytes than it allots, or step past the end.
                           Case { "continuation read as zero", "a\x80" "b",      R"("a\udc80b")",                   false },
                           Case { "overlong zero",         "a\xc0\x80",          R"("a\udcc0\udc80")",              false },
                           Case { "overlong of two",       "\xc1\xbfx",          R"("\udcc1\udcbfx")",              false },
                           Case { "overlong of three",     "\xe0\x80\xafx",      R"("\udce0\udc80\udcafx")",        false },
                           Case { "overlong of four",      "\xf0\x80\x80\xafx",  R"("\udcf0\udc80\udc80\udcafx")",  false },
                           Case { "cut off at the end",    "a\xf0\x9f\x8e",      R"("a\udcf0\udc9f\udc8e")",        false },
                           Case { "Latin-1 at the end",    "caf\xe9",            R"("caf\udce9")",                  false },
                           Case { "never a first byte",    "\xff\xfe",           R"("\udcff\udcfe")",               false } })
    {
        const auto json = quoted (c.bytes);
        EXPECT_EQ (json, c.json) << c.name;
        EXPECT_TRUE (GuardedJson::isValidUtf8 (json.c_str())) << c.name;
        EXPECT_EQ (FileNameBytes::juceHoldsAsTheyAre (c.bytes), c.held) << c.name;
        // A name that is not held must give nothing at all, never a path with altered bytes.
        EXPECT_EQ (pathReadBack (json), c.held ? std::optional<std::string> (c.bytes) : std::nullopt) << c.name;
    }
}

TEST (FileNameBytes, OnlyAPathsValueTakesTheEscapesOfBytes)
{
    // Elsewhere, and for surrogates that are no byte's escape, as any lone surrogate: missing.
    const auto command = GuardedJson::parseLine (R"({"type":"load", "name":"\udce9", "path" : "/p/\udce9.so", "x": ["\udce9"]})");
    EXPECT_EQ (FileNameBytes::pathFromJson (command["path"]), juce::String (juce::CharPointer_UTF8 ("/p/\xe9.so")));
    EXPECT_TRUE (command["name"].isVoid());
    EXPECT_TRUE (command["x"][0].isVoid());

    for (const auto* line : { R"({"path":"\udc7f.so"})", R"({"path":"\udd00.so"})", R"({"path":"\ud800.so"})",
                              R"({"pa\u0074h":"\udce9.so"})", R"({"path":["\udce9.so"]})" })
        EXPECT_TRUE (FileNameBytes::pathFromJson (GuardedJson::parseLine (line)["path"]).isEmpty()) << line;

    // An escaped surrogate pair is still the character it names.
    EXPECT_EQ (FileNameBytes::pathFromJson (GuardedJson::parseLine (R"({"path":"\ud83c\udfb9"})")["path"]).toStdString(),
               "\xf0\x9f\x8e\xb9");
}
