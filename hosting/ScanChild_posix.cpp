#include "hosting/ScanChild.h"

#if ! JUCE_WINDOWS

#include "support/Deadline.h"
#include "support/EndingRequest.h"
#include "support/WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

extern char** environ;

namespace
{
    // The running image itself, however the host was started: argv[0] may be
    // a bare name found through PATH, relative to another folder, or anything
    // the parent chose.
    const char* const ownExecutable = "/proc/self/exe";

    using ScanChild::Ending;

    /**
        Our child, waited for in a way nothing else in the process can disturb.

        A plugin loaded in the host may set SIGCHLD to SIG_IGN (the kernel then
        reaps our child itself) or reap children of its own with wait(): a
        waitpid() for our child then fails with ECHILD, and the pid may by then
        be another process's. So the child is known by a pidfd (Linux 5.3 on):
        it becomes readable when the child ends, however it is reaped, and a
        signal sent through it reaches our child or nobody. Its exit status is
        read through it too, unless someone else took it first; then only the
        result the child wrote says how its scan went (PluginScanner). The
        child is signalled only after a wait through the pidfd found it
        running as our child, so even a pid taken over before the pidfd was
        opened is never signalled.

        Without pidfds (an older kernel) the pid is waited for as before, an
        ECHILD taken for an ending, and the child is signalled only right
        after a wait found it still running.
    */
    class Child
    {
    public:
        explicit Child (pid_t pidToWatch) : pid (pidToWatch), pidfd ((int) ::syscall (SYS_pidfd_open, pidToWatch, 0)) {}

        ~Child()
        {
            if (pidfd >= 0)
                ::close (pidfd);
        }

        /** Readable once the child has ended; -1 without a pidfd. */
        int endingDescriptor() const noexcept { return pidfd; }

        /** How the child ended, reaping it, if it has ended. */
        std::optional<Ending> ended()
        {
            int result;

            if (pidfd >= 0)
            {
                siginfo_t info {};

                do
                    result = ::waitid (P_PIDFD, (id_t) pidfd, &info, WEXITED | WNOHANG);
                while (result < 0 && errno == EINTR);

                if (result == 0 && info.si_pid == 0)
                    return std::nullopt; // still running

                if (result == 0)
                    return info.si_code == CLD_EXITED ? Ending { Ending::Kind::exited, info.si_status }
                                                      : Ending { Ending::Kind::signalled, info.si_status };

                // ECHILD: not our child any more, so it has ended (a running
                // child can always be waited for), and someone else reaped it.
                return Ending { Ending::Kind::reapedElsewhere, 0 };
            }

            int status = 0;

            do
                result = ::waitpid (pid, &status, WNOHANG);
            while (result < 0 && errno == EINTR);

            if (result == 0)
                return std::nullopt;

            if (result < 0)
                return Ending { Ending::Kind::reapedElsewhere, 0 };

            return WIFSIGNALED (status) ? Ending { Ending::Kind::signalled, WTERMSIG (status) }
                                        : Ending { Ending::Kind::exited, WEXITSTATUS (status) };
        }

        /** Ends the child, if it is still ours to end, and waits until it has. */
        void kill()
        {
            if (pidfd >= 0)
                ::syscall (SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
            else if (! ended())
                ::kill (pid, SIGKILL);
            else
                return;

            while (! ended())
                if (pidfd >= 0)
                {
                    pollfd end { pidfd, POLLIN, 0 };
                    ::poll (&end, 1, -1);
                }
                else
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
        }

    private:
        const pid_t pid;
        const int pidfd;
    };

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
    if (EndingRequest::requested())
        return { Ending::Kind::abandoned, 0 };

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

    // The child's output is passed on as it comes, and the wait ends when the
    // child does (its pidfd becomes readable), whoever holds the pipe open
    // after it. Every 20 ms at least, the wait looks whether the host has been
    // asked to end (and, without a pidfd, at the child).
    const auto deadline = Deadline::fromNow (std::chrono::milliseconds (timeoutMs));
    Child child (pid);
    pollfd watched[] = { { output[0], POLLIN, 0 }, { child.endingDescriptor(), POLLIN, 0 } };
    auto& pipeEnd = watched[0];
    Ending ending { Ending::Kind::timedOut, 0 };

    for (;;)
    {
        if (const auto ended = child.ended())
        {
            ending = *ended;
            break;
        }

        if (EndingRequest::requested())
        {
            child.kill();
            ending = { Ending::Kind::abandoned, 0 };
            break;
        }

        const auto now = Deadline::Clock::now();

        if (deadline.hasPassed (now))
        {
            child.kill();
            break;
        }

        if (::poll (watched, 2, deadline.millisecondsLeft (now, 20)) > 0 && (pipeEnd.revents & (POLLIN | POLLHUP)) != 0
            && ! forwardOutput (pipeEnd.fd))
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
