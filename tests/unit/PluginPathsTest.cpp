#include "hosting/PluginPaths.h"

#include <gtest/gtest.h>

TEST (PluginPaths, TrailingSeparatorsAreDroppedButARootIsKept)
{
    struct Case { const char* path; const char* expected; };

    for (const auto& test : { Case { "/usr/lib/vst3/Synth.vst3/",   "/usr/lib/vst3/Synth.vst3" },
                              Case { "/usr/lib/vst3/Synth.vst3//",  "/usr/lib/vst3/Synth.vst3" },
                              Case { "/usr/lib/vst3/Synth.vst3",    "/usr/lib/vst3/Synth.vst3" },
                              Case { "Synth.vst3/",                 "Synth.vst3" },
                              Case { "/",                           "/" },
                              Case { "",                            "" } })
        EXPECT_EQ (PluginPaths::withoutTrailingSeparators (test.path), test.expected) << test.path;
}

TEST (PluginPaths, NamesAreComparedAsTheFileSystemDoes)
{
    const auto here = juce::File::getCurrentWorkingDirectory().getChildFile ("Synth.so").getFullPathName();

    EXPECT_TRUE (PluginPaths::nameTheSameFile ("/p/Synth.so", "/p/Synth.so"));
    EXPECT_FALSE (PluginPaths::nameTheSameFile ("/p/Synth.so", "/p/Synth.so.bak"));

    // Another text for the same file is another path, with its own state file.
    EXPECT_FALSE (PluginPaths::nameTheSameFile ("/p/x/../Synth.so", "/p/./Synth.so"));
    EXPECT_FALSE (PluginPaths::nameTheSameFile ("Synth.so", here));

    // Two different files on Linux; one on Windows and macOS.
   #if JUCE_LINUX || JUCE_BSD
    EXPECT_FALSE (PluginPaths::nameTheSameFile ("/p/Synth.so", "/p/synth.so"));
   #else
    EXPECT_TRUE (PluginPaths::nameTheSameFile ("/p/Synth.so", "/p/synth.so"));
   #endif
}
