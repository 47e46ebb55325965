#include "hosting/ScanChild.h"

#if ! JUCE_WINDOWS

#include "support/Deadline.h"
#include "support/WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace
{
    // The running image itself, however the host was started: argv[0] may be
    // a bare name found through PATH, relative to another folder, or anything
    // the parent chose.
    const char* const ownExecutable = "/proc/self/exe";

    /** Waits for the child, retrying a wait cut short by a signal. */
    int waitFor (pid_t pid, int options, int& status)
    {
        int result;

        do
            result = ::waitpid (pid, &status, options);
        while (result < 0 && errno == EINTR);

        return result;
    }

    /** Passes what is waiting in the pipe on to our standard error. Returns
        false once the pipe has reached its end. */
    bool forwardOutput (int fd)
    {
        char buffer[4096];
        const auto got = ::read (fd, buffer, sizeof (buffer));

        if (got > 0)
            WriteAll::toDescriptor (STDERR_FILENO, buffer, (size_t) got);

        return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
    }
}

namespace ScanChild
{
Ending run (const juce::StringArray& arguments, int timeoutMs)
{
    int output[2];

    if (::pipe2 (output, O_CLOEXEC) != 0)
        return { Ending::Kind::notStarted, errno };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    std::vector<std::string> texts { juce::File (ownExecutable).getLinkedTarget().getFullPathName().toStdString() };

    for (auto& argument : arguments)
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    pid_t pid = 0;
    const auto spawnError = ::posix_spawn (&pid, ownExecutable, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);

    if (spawnError != 0)
    {
        ::close (output[0]);
        return { Ending::Kind::notStarted, spawnError };
    }

    // The pipe's end comes with the child's own end, unless something the
    // child started holds it open: then the child is looked at every 20 ms.
    // Once the pipe has ended the child is about to be gone: it is looked at
    // again after 1 ms, then less and less often (a child that closed its
    // output and runs on), rather than 20 ms later, which is what scanning
    // a file that opens at once would otherwise cost.
    const auto deadline = Deadline::fromNow (std::chrono::milliseconds (timeoutMs));
    pollfd pipeEnd { output[0], POLLIN, 0 };
    int status = 0;
    int pauseAfterEnd = 1;
    Ending ending { Ending::Kind::timedOut, 0 };

    for (;;)
    {
        if (waitFor (pid, WNOHANG, status) == pid)
        {
            ending = WIFSIGNALED (status) ? Ending { Ending::Kind::signalled, WTERMSIG (status) }
                                          : Ending { Ending::Kind::exited, WEXITSTATUS (status) };
            break;
        }

        const auto now = Deadline::Clock::now();

        if (deadline.hasPassed (now))
        {
            ::kill (pid, SIGKILL);
            waitFor (pid, 0, status);
            break;
        }

        const auto pause = pipeEnd.fd >= 0 ? 20 : std::exchange (pauseAfterEnd, std::min (20, pauseAfterEnd * 2));

        if (::poll (&pipeEnd, 1, deadline.millisecondsLeft (now, pause)) > 0 && ! forwardOutput (pipeEnd.fd))
            pipeEnd.fd = -1; // at its end: poll only waits from here on
    }

    // What the child wrote last, without waiting for anyone else holding the pipe.
    if (pipeEnd.fd >= 0 && ::fcntl (output[0], F_SETFL, O_NONBLOCK) == 0)
    {
        char buffer[4096];

        for (ssize_t got; (got = ::read (output[0], buffer, sizeof (buffer))) > 0;)
            WriteAll::toDescriptor (STDERR_FILENO, buffer, (size_t) got);
    }

    ::close (output[0]);
    return ending;
}
}

#endif
