// What the host says on standard error about a plugin scan that went wrong.

#include "hosting/ScanChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

TEST (ScanChild, OnlyAScanThatDidNotEndOnPurposeIsDescribed)
{
    using Kind = ScanChild::Ending::Kind;
    struct Case { ScanChild::Ending ending; const char* expected; };

    for (const auto& test : { Case { { Kind::exited, 0 },         "" },
                              Case { { Kind::exited, 3 },         "Plugin scan of \"/p/a b.so\": the scan process exited with status 3" },
                              Case { { Kind::signalled, SIGSEGV }, "Plugin scan of \"/p/a b.so\": the scan process was ended by signal 11 (Segmentation fault)" },
                              Case { { Kind::timedOut, 0 },       "Plugin scan of \"/p/a b.so\": the scan process took longer than 10 s and was ended" },
                              Case { { Kind::notStarted, ENOENT }, "Plugin scan of \"/p/a b.so\": the scan process could not be started: No such file or directory" } })
    {
        EXPECT_EQ (ScanChild::describe (test.ending, "/p/a b.so", 10000), juce::String (test.expected));
    }
}
