// What the host says on standard error about a plugin scan that went wrong,
// and the wait for the scan process when a plugin in the host has taken
// over the waiting for children.

#include "hosting/ScanChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#if ! JUCE_WINDOWS
 #include <sys/wait.h>
#endif

TEST (ScanChild, OnlyAScanThatDidNotEndOnPurposeIsDescribed)
{
    using Kind = ScanChild::Ending::Kind;
    struct Case { ScanChild::Ending ending; const char* expected; };

    for (const auto& test : { Case { { Kind::exited, 0 },         "" },
                              Case { { Kind::exited, 3 },         "Plugin scan of \"/p/a b.so\": the scan process exited with status 3" },
                              Case { { Kind::signalled, SIGSEGV }, "Plugin scan of \"/p/a b.so\": the scan process was ended by signal 11 (Segmentation fault)" },
                              Case { { Kind::reapedElsewhere, 0 }, "" },
                              Case { { Kind::abandoned, 0 },      "Plugin scan of \"/p/a b.so\": the host is ending: the scan process was ended, or not started" },
                              Case { { Kind::timedOut, 0 },       "Plugin scan of \"/p/a b.so\": the scan process took longer than 10 s and was ended" },
                              Case { { Kind::notStarted, ENOENT }, "Plugin scan of \"/p/a b.so\": the scan process could not be started: No such file or directory" } })
    {
        EXPECT_EQ (ScanChild::describe (test.ending, "/p/a b.so", 10000), juce::String (test.expected));
    }
}

#if ! JUCE_WINDOWS
namespace
{
    /** What a plugin loaded in the host may do to the process's children. */
    class ChildrenTakenOver
    {
    public:
        enum class How { sigchldIgnored, everyChildReaped };

        explicit ChildrenTakenOver (How how)
        {
            if (how == How::sigchldIgnored)
                previous = std::signal (SIGCHLD, SIG_IGN);
            else
                reaper = std::thread ([this]
                {
                    while (! stop)
                        if (int status; ::waitpid (-1, &status, WNOHANG) <= 0)
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                });
        }

        ~ChildrenTakenOver()
        {
            stop = true;

            if (reaper.joinable())
                reaper.join();
            else
                std::signal (SIGCHLD, previous);
        }

    private:
        std::atomic<bool> stop { false };
        std::thread reaper;
        void (*previous) (int) = SIG_DFL;
    };
}

TEST (ScanChild, AChildWhoseStatusSomeoneElseTakesIsSeenToEnd)
{
    using How = ChildrenTakenOver::How;
    using Kind = ScanChild::Ending::Kind;

    for (const auto how : { How::sigchldIgnored, How::everyChildReaped })
    {
        const ChildrenTakenOver takenOver (how);

        // This test program again, listing no test: it ends at once, with 0.
        const auto ending = ScanChild::run ({ "--gtest_list_tests", "--gtest_filter=-*" }, 20000);

        EXPECT_TRUE (ending.kind == Kind::reapedElsewhere || (ending.kind == Kind::exited && ending.code == 0))
            << "how " << (int) how << ": kind " << (int) ending.kind << ", code " << ending.code;
    }
}
#endif
