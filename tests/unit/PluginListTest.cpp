// The plugin list's pieces: the walk over plugin folders, the lines a scan
// writes, the scan cache and the scan's command line.

#include "support/ReplyFormat.h"
#include "app/ScanMode.h"
#include "hosting/PluginFolders.h"
#include "hosting/PluginListing.h"
#include "hosting/ScanCache.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    /** A folder tree for one test, removed after it. */
    struct Tree
    {
        juce::TemporaryFile folder { "", juce::TemporaryFile::useHiddenFile };
        juce::File root = folder.getFile();

        Tree() { root.createDirectory(); }
        ~Tree() { root.deleteRecursively (false); }

        juce::File file (const char* path, const char* content = "x")
        {
            const auto f = root.getChildFile (path);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (content);
            return f;
        }

        void link (const char* path, const char* target)
        {
            ASSERT_EQ (::symlink (target, root.getChildFile (path).getFullPathName().toRawUTF8()), 0) << path;
        }

        juce::StringArray relative (const juce::StringArray& paths) const
        {
            juce::StringArray out;

            for (const auto& path : paths)
                out.add (juce::File (path).getRelativePathFrom (root));

            return out;
        }
    };

    /** A type as JUCE describes it; by default one that claims to be an
        instrument as its format lets it ("Instrument|Synth" for VST3, the
        synth flag and "Synth" for VST2). */
    juce::PluginDescription description (const char* format, int uid, const char* name, int outputs,
                                         const char* category = nullptr, bool synthFlag = true)
    {
        juce::PluginDescription d;
        d.pluginFormatName = format;
        d.uniqueId = uid;
        d.name = name;
        d.manufacturerName = "Orvane";
        d.version = "1.0.0";
        d.category = category != nullptr ? category : juce::String (format) == "VST3" ? "Instrument|Synth" : "Synth";
        d.isInstrument = juce::String (format) == "VST3" ? d.category.containsIgnoreCase ("Instrument") : synthFlag;
        d.numOutputChannels = outputs;
        return d;
    }

    std::vector<std::string> textOf (const std::vector<juce::var>& lines)
    {
        std::vector<std::string> out;

        for (const auto& line : lines)
            out.push_back (ReplyFormat::toJsonLine (line));

        return out;
    }
}

TEST (PluginFolders, EveryPluginOnceInAStableOrderWithoutEnteringBundlesOrLoops)
{
    Tree tree;
    tree.file ("b/Synth.so");
    tree.file ("a/Deep/Deeper/Pad.so");
    tree.file ("a/Bundle.vst3/Contents/x86_64-linux/Bundle.so"); // a bundle is one entry
    tree.file ("a/readme.txt");
    tree.file ("a/Single.vst3");                                  // a VST3 module as a file
    tree.file ("a/.hidden/Secret.so");
    tree.link ("a/loop", "..");                                   // a link back up the tree
    tree.link ("c", "b");                                         // a second name of a folder
    tree.file (".vst3/Home.vst3/Contents/x86_64-linux/Home.so");  // the user's folder, named like a bundle

    const auto found = tree.relative (PluginFolders::findPluginFiles ({ tree.root.getChildFile (".vst3").getFullPathName(),
                                                                        tree.root.getFullPathName(),
                                                                        tree.root.getChildFile ("b").getFullPathName(),
                                                                        tree.root.getChildFile ("missing").getFullPathName(),
                                                                        tree.root.getChildFile ("b/Synth.so").getFullPathName() }));

    EXPECT_EQ (found.joinIntoString (" "), ".vst3/Home.vst3 a/Bundle.vst3 a/Deep/Deeper/Pad.so a/Single.vst3 b/Synth.so");
}

TEST (PluginListing, AFileIsJudgedByWhatItsScanFound)
{
    using PluginScanner::Outcome;
    using PluginListing::Failure;

    const PluginScanner::FoundType synth { description ("VST3", 0x1a2b3c, "Synth", 2), true };
    const PluginScanner::FoundType effect { description ("VST", 0x4f725632, "Delay", 2), false };

    struct Case { const char* name; Outcome outcome; std::vector<PluginScanner::FoundType> found; Failure expected; };

    for (const auto& test : { Case { "instrument",        Outcome::completed,  { synth, effect }, Failure::none },
                              Case { "effects only",      Outcome::completed,  { effect },        Failure::noInstrument },
                              Case { "nothing",           Outcome::completed,  {},                Failure::notAPlugin },
                              Case { "crashed",           Outcome::crashed,    {},                Failure::crashed },
                              Case { "timed out",         Outcome::timedOut,   {},                Failure::timedOut },
                              Case { "no scan process",   Outcome::notStarted, {},                Failure::notScanned } })
    {
        const auto result = PluginListing::resultOf ("/p/f", test.outcome, test.found);
        EXPECT_EQ (result.failure, test.expected) << test.name;
        EXPECT_EQ (result.types.size(), test.found.size()) << test.name;
    }
}

TEST (PluginListing, AnInstrumentTakesMidiHasOutputsAndClaimsToBeOne)
{
    struct Case { const char* name; juce::PluginDescription type; bool playable, instrument; };

    for (const auto& test : { Case { "VST2 synth flag and category",  description ("VST", 1, "a", 2), true, true },
                              Case { "VST2 synth flag alone",         description ("VST", 1, "a", 2, "Unknown"), true, true },
                              Case { "VST2 category alone",           description ("VST", 1, "a", 2, "Synth", false), true, true },
                              Case { "VST2 audio-to-MIDI trigger",    description ("VST", 1, "a", 2, "Mastering", false), true, false },
                              Case { "VST2 synth that takes no MIDI", description ("VST", 1, "a", 2), false, false },
                              Case { "VST3 instrument",               description ("VST3", 1, "a", 2, "Instrument"), true, true },
                              Case { "VST3 effect that takes MIDI",   description ("VST3", 1, "a", 2, "Fx|Dynamics"), true, false },
                              Case { "VST3 generator, not claimed",   description ("VST3", 1, "a", 2, "Generator"), true, false } })
    {
        const auto result = PluginListing::resultOf ("/p/f", PluginScanner::Outcome::completed, { { test.type, test.playable } });
        ASSERT_EQ (result.types.size(), 1u) << test.name;
        EXPECT_EQ (result.types[0].instrument, test.instrument) << test.name;
        EXPECT_EQ (result.failure, test.instrument ? PluginListing::Failure::none : PluginListing::Failure::noInstrument) << test.name;
    }
}

TEST (PluginListing, LinesNameEachTypeAndSayWhyAFileFailed)
{
    const auto bundle = PluginListing::resultOf ("/p/Two.vst3", PluginScanner::Outcome::completed,
                                                 { { description ("VST3", 0x1a2b3c, "Pad", 2), true },
                                                   { description ("VST3", -2, "Verb \"Hall\"", 1), false } });
    EXPECT_EQ (textOf (PluginListing::linesFor (bundle)), (std::vector<std::string> {
        R"({"path": "/p/Two.vst3", "id": "VST3-001a2b3c", "name": "Pad", "vendor": "Orvane", "version": "1.0.0", )"
        R"("format": "VST3", "category": "Instrument|Synth", "instrument": true, "outputs": 2})",
        R"({"path": "/p/Two.vst3", "id": "VST3-fffffffe", "name": "Verb \"Hall\"", "vendor": "Orvane", "version": "1.0.0", )"
        R"("format": "VST3", "category": "Instrument|Synth", "instrument": false, "outputs": 1})" }));

    const auto effect = PluginListing::resultOf ("/p/Fx.so", PluginScanner::Outcome::completed,
                                                 { { description ("VST", 0x4f725632, "Fx", 2), false } });
    EXPECT_EQ (textOf (PluginListing::linesFor (effect)).back(),
               R"({"path": "/p/Fx.so", "error": "noInstrument", "message": "Selecione um instrumento VST com entrada MIDI e saída de áudio."})");
    EXPECT_EQ (PluginListing::linesFor (effect).front()["id"], juce::var ("VST2-4f725632"));

    const auto hung = PluginListing::resultOf ("/p/hang.so", PluginScanner::Outcome::timedOut, {});
    EXPECT_EQ (textOf (PluginListing::linesFor (hung)), (std::vector<std::string> {
        R"({"path": "/p/hang.so", "error": "timedOut", "message": "O instrumento demorou demais para abrir."})" }));
}

TEST (ScanCache, KeepsWhatWasScannedUntilTheFileChanges)
{
    Tree tree;
    const auto module = tree.file ("Synth.so", "12345");
    const auto bundle = tree.root.getChildFile ("Pad.vst3");
    const auto inner = tree.file ("Pad.vst3/Contents/x86_64-linux/Pad.so", "abc");
    const auto cacheFile = tree.root.getChildFile ("cache/plugins.json");

    const auto synth = PluginListing::resultOf (module.getFullPathName(), PluginScanner::Outcome::completed,
                                                { { description ("VST", 7, "Synth", 2), true } });
    const auto pad = PluginListing::resultOf (bundle.getFullPathName(), PluginScanner::Outcome::crashed, {});
    const auto gone = PluginListing::resultOf (tree.root.getChildFile ("Gone.so").getFullPathName(),
                                               PluginScanner::Outcome::completed, {});
    const auto unknown = PluginListing::resultOf (tree.root.getChildFile ("NoChild.so").getFullPathName(),
                                                  PluginScanner::Outcome::notStarted, {});

    ScanCache written;
    written.store (synth, ScanCache::fingerprintOf (module));
    written.store (pad, ScanCache::fingerprintOf (bundle));
    written.store (gone, { "1" });          // its file no longer exists: not saved
    written.store (unknown, { "1" });       // nothing was learnt: not kept
    ASSERT_TRUE (written.save (cacheFile));

    ScanCache read;
    ASSERT_TRUE (read.load (cacheFile));
    ASSERT_NE (read.find (synth.path, ScanCache::fingerprintOf (module)), nullptr);
    EXPECT_EQ (*read.find (synth.path, ScanCache::fingerprintOf (module)), synth);
    ASSERT_NE (read.find (pad.path, ScanCache::fingerprintOf (bundle)), nullptr);
    EXPECT_EQ (*read.find (pad.path, ScanCache::fingerprintOf (bundle)), pad); // a crash is remembered too
    EXPECT_EQ (read.find (gone.path, { "1" }), nullptr);
    EXPECT_EQ (read.find (unknown.path, { "1" }), nullptr);

    // A new build of the module, or of the module inside a bundle, is scanned again.
    module.replaceWithText ("123456");
    EXPECT_EQ (read.find (synth.path, ScanCache::fingerprintOf (module)), nullptr);
    const auto before = ScanCache::fingerprintOf (bundle);
    inner.setLastModificationTime (inner.getLastModificationTime() + juce::RelativeTime::seconds (5));
    EXPECT_FALSE (ScanCache::fingerprintOf (bundle) == before);
    EXPECT_EQ (read.find (pad.path, ScanCache::fingerprintOf (bundle)), nullptr);
}

TEST (ScanCache, AFileReplacedWithinTheSameSecondBySameSizedBytesIsAnotherFile)
{
    // A plugin developer's build-and-scan loop: the new module has the size
    // and the whole second of the old one.
    Tree tree;
    const auto module = tree.file ("Synth.so", "12345");
    const auto first = ScanCache::fingerprintOf (module);

    const auto rebuilt = tree.file ("Synth.so.new", "54321");
    ASSERT_TRUE (rebuilt.moveFileTo (module));          // a new file under the old name
    EXPECT_FALSE (ScanCache::fingerprintOf (module) == first);

    const auto second = ScanCache::fingerprintOf (module);
    juce::Thread::sleep (2);
    ASSERT_TRUE (module.replaceWithText ("abcde"));     // the same file written again
    module.setLastModificationTime (juce::Time (module.getLastModificationTime().toMilliseconds() / 1000 * 1000));
    EXPECT_FALSE (ScanCache::fingerprintOf (module) == second);
}

TEST (ScanCache, AnythingButAWholeCacheOfThisVersionIsIgnored)
{
    ScanCache cache;
    cache.store (PluginListing::resultOf ("/", PluginScanner::Outcome::completed, {}), { "3:4" });
    const auto good = cache.toText();
    ASSERT_TRUE (ScanCache().fromText (good));

    const auto with = [&] (const std::string& from, const std::string& to)
    {
        auto text = good;
        const auto at = text.find (from);
        return at == std::string::npos ? text : text.replace (at, from.size(), to);
    };

    struct Case { const char* name; std::string text; };

    for (const auto& test : { Case { "empty",           "" },
                              Case { "cut off",         good.substr (0, good.size() - 10) },
                              Case { "two lines",       good + good },
                              Case { "huge number",     with ("\"fingerprint\": \"3:4\"", "\"fingerprint\": 99999999999999999999") },
                              Case { "not an object",   "[1, 2]" },
                              Case { "another kind",    with ("plugin scan cache", "plugin list") },
                              Case { "an older layout", with ("\"layout\": 3", "\"layout\": 1") },
                              Case { "another host",    with ("\"host\": \"" JUCE_APPLICATION_VERSION_STRING "\"", "\"host\": \"0.9\"") },
                              Case { "no fingerprint",  with ("\"fingerprint\": \"3:4\"", "\"fingerprint\": 34") },
                              Case { "unknown failure", with ("\"failure\": \"notAPlugin\"", "\"failure\": \"melted\"") },
                              Case { "relative path",   with ("\"path\": \"/\"", "\"path\": \"rel\"") } })
    {
        ASSERT_NE (test.text, good) << test.name;
        ScanCache c;
        EXPECT_FALSE (c.fromText (test.text)) << test.name;
        EXPECT_EQ (c.find ("/", { "3:4" }), nullptr) << test.name;
    }

    // Bytes that are not text at all, in a file, are refused before they are read as text.
    Tree tree;
    const auto file = tree.root.getChildFile ("cache.json");

    for (const auto& bytes : { std::string ("\xff\xfe{}"), std::string ("{\0}", 3), good + "\xc3" })
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_FALSE (ScanCache().load (file)) << bytes;
    }

    ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
    EXPECT_TRUE (ScanCache().load (file));
}

TEST (ScanCache, ACacheOfTheLayoutBeforeInstrumentClaimsKeepsTheVerdictsItsCategoriesSettle)
{
    // What the layout before kept: "instrument" said only that "load" plays the type.
    const auto record = [] (const char* path, const char* format, const char* category, bool instrument)
    {
        return std::string (R"({"path": ")") + path + R"(", "types": [{"id": "VST2-00000001", "name": "a", "vendor": "v", )"
             + R"("version": "1", "format": ")" + format + R"(", "category": ")" + category + R"(", "instrument": )"
             + (instrument ? "true" : "false") + R"(, "outputs": 2}], "failure": ")" + (instrument ? "" : "noInstrument")
             + R"(", "fingerprint": "1:2"})";
    };
    const auto text = R"({"kind": "Orvane VST Host plugin scan cache", "layout": 2, "host": ")" JUCE_APPLICATION_VERSION_STRING R"(", "files": [)"
                    + record ("/synth.so", "VST2", "Synth", true) + ", " + record ("/pad.vst3", "VST3", "Instrument|Synth", true) + ", "
                    + record ("/trigger.so", "VST2", "Mastering", true) + ", " + record ("/fx.so", "VST2", "Effect", false) + "]}\n";

    ScanCache cache;
    ASSERT_TRUE (cache.fromText (text));
    EXPECT_NE (cache.find ("/synth.so", { "1:2" }), nullptr);
    EXPECT_NE (cache.find ("/pad.vst3", { "1:2" }), nullptr);
    EXPECT_NE (cache.find ("/fx.so", { "1:2" }), nullptr);
    EXPECT_EQ (cache.find ("/trigger.so", { "1:2" }), nullptr); // its category does not settle it: scanned again
}

TEST (ScanMode, CommandLines)
{
    const juce::File here ("/work/here");

    const auto plain = ScanMode::parse ({ "--scan" }, here);
    EXPECT_TRUE (plain.error.isEmpty());
    EXPECT_TRUE (plain.folders.isEmpty());
    EXPECT_EQ (plain.cacheFile, ScanCache::defaultFile());
    EXPECT_GE (plain.jobs, 2);

    const auto full = ScanMode::parse ({ "--scan", "--cache", "c.json", "--jobs", "3", "--timeout", "5", "vst", "/abs/vst3" }, here);
    EXPECT_TRUE (full.error.isEmpty());
    EXPECT_EQ (full.timeoutMs, 5000);
    EXPECT_EQ (full.cacheFile, juce::File ("/work/here/c.json"));
    EXPECT_EQ (full.jobs, 3);
    EXPECT_EQ (full.folders, juce::StringArray ({ "/work/here/vst", "/abs/vst3" }));

    EXPECT_EQ (ScanMode::parse ({ "--scan", "--no-cache" }, here).cacheFile, juce::File());

    for (const auto& bad : { juce::StringArray { "--scan", "--cache" }, { "--scan", "--jobs", "0" },
                             { "--scan", "--jobs", "two" }, { "--scan", "--timeout", "-1" },
                             { "--scan", "--recursive" }, { "--scan", "--cache", "--no-cache" },
                             { "--scan", "-x" }, { "--scan", "vst", "" }, { "--scan", "--cache", "" },
                             { "--scan", "--jobs", "65" }, { "--scan", "--jobs", "99999" }, { "--scan", "--jobs", "1000000" },
                             { "--scan", "--timeout", "3601" }, { "--scan", "--timeout", "99999" } })
        EXPECT_TRUE (ScanMode::parse (bad, here).error.isNotEmpty()) << bad.joinIntoString (" ");

    // The caps themselves are taken, and "--" ends the options.
    const auto most = ScanMode::parse ({ "--scan", "--jobs", "64", "--timeout", "3600", "--", "-x", "--no-cache" }, here);
    EXPECT_TRUE (most.error.isEmpty()) << most.error;
    EXPECT_EQ (most.jobs, 64);
    EXPECT_EQ (most.timeoutMs, 3600 * 1000);
    EXPECT_EQ (most.folders, juce::StringArray ({ "/work/here/-x", "/work/here/--no-cache" }));
    EXPECT_EQ (most.cacheFile, ScanCache::defaultFile());

    EXPECT_TRUE (ScanMode::isRequested ({ "--scan" }));
    EXPECT_FALSE (ScanMode::isRequested ({}));
    EXPECT_FALSE (ScanMode::isRequested ({ "vst", "--scan" }));
}
