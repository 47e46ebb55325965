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

#include <algorithm>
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

    /** A pipe whose ends are close-on-exec and above the standard
        descriptors, so that putting them in the child's places 0 to 2 never
        overwrites another of them (a host may have been started with one of
        its standard descriptors closed). */
    struct Pipe
    {
        int read = -1, write = -1;

        Pipe()
        {
            int ends[2];

            if (::pipe2 (ends, O_CLOEXEC) != 0)
                return;

            read = aboveStandard (ends[0]);
            write = aboveStandard (ends[1]);
        }

        ~Pipe()
        {
            closeRead();
            closeWrite();
        }

        bool isOpen() const { return read >= 0 && write >= 0; }
        void closeRead()  { if (read >= 0)  ::close (read);  read = -1; }
        void closeWrite() { if (write >= 0) ::close (write); write = -1; }

    private:
        static int aboveStandard (int fd)
        {
            if (fd > STDERR_FILENO)
                return fd;

            const auto moved = ::fcntl (fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close (fd);
            return moved;
        }

        JUCE_DECLARE_NON_COPYABLE (Pipe)
    };

    /** Reads what is waiting in the pipe and hands it to `take`. Returns
        false once the pipe has reached its end (or failed). */
    template <typename Take>
    bool readFrom (int fd, Take&& take)
    {
        char buffer[4096];
        const auto got = ::read (fd, buffer, sizeof (buffer));

        if (got > 0)
            take (buffer, (size_t) got);

        return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
    }

    /** What the child writes on its standard error: passed on to ours. */
    void toStandardError (const char* data, size_t size) { WriteAll::toDescriptor (STDERR_FILENO, data, size); }
}

namespace ScanChild
{
Ending run (const juce::StringArray& arguments, int timeoutMs, const std::string& input, std::string* output)
{
    if (EndingRequest::requested())
        return { Ending::Kind::abandoned, 0 };

    Pipe request, result, messages;

    if (! request.isOpen() || ! result.isOpen() || ! messages.isOpen()
        || ::fcntl (request.write, F_SETFL, O_NONBLOCK) != 0)
        return { Ending::Kind::notStarted, errno };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, request.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, result.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, messages.write, STDERR_FILENO);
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
    request.closeRead();
    result.closeWrite();
    messages.closeWrite();

    if (spawnError != 0)
        return { Ending::Kind::notStarted, spawnError };

    // The request goes into the pipe as it takes it (all at once, unless it
    // is longer than a pipe holds), the child's output and messages are
    // taken as they come, and the wait ends when the child does (its pidfd
    // becomes readable), whoever holds the pipes open after it. Every 20 ms
    // at least, the wait looks whether the host has been asked to end (and,
    // without a pidfd, at the child).
    size_t requestSent = 0;
    const auto keepOutput = [&] (const char* data, size_t size)
    {
        if (output != nullptr && output->size() < maxOutputBytes)
            output->append (data, std::min (size, maxOutputBytes - output->size()));
    };

    const auto sendRequest = [&]
    {
        while (requestSent < input.size())
        {
            const auto written = ::write (request.write, input.data() + requestSent, input.size() - requestSent);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                break;

            requestSent += (size_t) written;
        }

        // All sent, or the child will never read the rest: its input ends here.
        if (requestSent == input.size() || (errno != EAGAIN && errno != EINTR))
            request.closeWrite();
    };

    if (output != nullptr)
        output->clear();

    sendRequest();

    const auto deadline = Deadline::fromNow (std::chrono::milliseconds (timeoutMs));
    Child child (pid);
    pollfd watched[] = { { messages.read, POLLIN, 0 }, { result.read, POLLIN, 0 },
                         { child.endingDescriptor(), POLLIN, 0 }, { request.write, POLLOUT, 0 } };
    auto& messagesEnd = watched[0];
    auto& resultEnd = watched[1];
    auto& requestEnd = watched[3];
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

        requestEnd.fd = request.write;

        if (::poll (watched, 4, deadline.millisecondsLeft (now, 20)) <= 0)
            continue;

        // At its end, a pipe is left out: poll only waits for the rest from here on.
        if ((messagesEnd.revents & (POLLIN | POLLHUP)) != 0 && ! readFrom (messagesEnd.fd, toStandardError))
            messagesEnd.fd = -1;

        if ((resultEnd.revents & (POLLIN | POLLHUP)) != 0 && ! readFrom (resultEnd.fd, keepOutput))
            resultEnd.fd = -1;

        if ((requestEnd.revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
            sendRequest();
    }

    // What the child wrote last, without waiting for anyone else holding a pipe.
    for (auto* end : { &messagesEnd, &resultEnd })
        if (end->fd >= 0 && ::fcntl (end->fd, F_SETFL, O_NONBLOCK) == 0)
        {
            char buffer[4096];

            for (ssize_t got; (got = ::read (end->fd, buffer, sizeof (buffer))) > 0;)
                end == &messagesEnd ? toStandardError (buffer, (size_t) got) : keepOutput (buffer, (size_t) got);
        }

    return ending;
}
}

#endif
