#include "hosting/StateFileNaming.h"

#include <gtest/gtest.h>

TEST (StateFileNaming, WorkedExamples)
{
    EXPECT_EQ (StateFileNaming::pathHash ("Ab"), 9895u);
    EXPECT_EQ (StateFileNaming::fileNameFor ("Ab"), "26a7.bin");
    EXPECT_EQ (StateFileNaming::fileNameFor ("C:\\VST\\Piano.dll"), "2f7b061b7aa21b0f.bin");
    EXPECT_EQ (StateFileNaming::fileNameFor ("c:\\vst\\PIANO.DLL"), "2f7b061b7aa21b0f.bin");
    EXPECT_EQ (StateFileNaming::fileNameFor ("C:\\Program Files\\Common Files\\VST3\\Synth.vst3"), "ee31088bf44ba324.bin");
}

TEST (StateFileNaming, OnlyAsciiLettersFoldAndOtherDifferencesCount)
{
    EXPECT_NE (StateFileNaming::fileNameFor ("C:/VST/Piano.dll"), StateFileNaming::fileNameFor ("C:\\VST\\Piano.dll"));
    EXPECT_NE (StateFileNaming::fileNameFor (juce::String::fromUTF8 ("Á")), StateFileNaming::fileNameFor (juce::String::fromUTF8 ("á")));

    // Above U+FFFF a code point counts by its low 16 bits: U+1F3B9 as U+F3B9.
    EXPECT_EQ (StateFileNaming::pathHash (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9")), 0xf3b9u);
    EXPECT_EQ (StateFileNaming::pathHash (juce::String::fromUTF8 ("")), 0u);
}

TEST (StateFileNaming, StateFileIsInTheNamedDirectory)
{
    EXPECT_EQ (StateFileNaming::stateFileFor ({}, "Ab"), juce::File());
    EXPECT_EQ (StateFileNaming::stateFileFor ("/tmp/states/", "Ab"), juce::File ("/tmp/states/26a7.bin"));
    EXPECT_EQ (StateFileNaming::stateFileFor ("rel/dir", "Ab"),
               juce::File::getCurrentWorkingDirectory().getChildFile ("rel/dir/26a7.bin"));
}
