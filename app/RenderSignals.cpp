#include "app/RenderSignals.h"

#include "support/EndingRequest.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#if JUCE_WINDOWS
 #include <io.h>
 #include <windows.h>
#else
 #include <unistd.h>
#endif

namespace
{
    // Written on the message thread before a handler can need them, read by
    // the handlers. Fixed buffers: a handler cannot allocate.
   #if JUCE_WINDOWS
    using PathChar = wchar_t;   // DeleteFileW: any name the system takes
   #else
    using PathChar = char;
   #endif
    PathChar temporaryPath[4096] {};
    char terminationLine[512] {};
    char crashLine[512] {};
    std::atomic<int> crashExitCode { 70 };
    std::atomic<bool> renderingNow { false };
    std::atomic<int> terminationSignal { SIGTERM };
    int replyFd = -1;

    void copyInto (char (&buffer)[512], const std::string& text)
    {
        const auto length = std::min (text.size(), sizeof (buffer) - 1);
        std::memcpy (buffer, text.data(), length);
        buffer[length] = 0;
    }

    void writeLineNow (const char* line) noexcept
    {
        if (replyFd < 0 || line[0] == 0)
            return;

       #if JUCE_WINDOWS
        const auto handle = (HANDLE) ::_get_osfhandle (replyFd);
        DWORD written = 0;
        WriteFile (handle, line, (DWORD) std::strlen (line), &written, nullptr);
        WriteFile (handle, "\r\n", 2, &written, nullptr);
       #else
        for (const char* rest = line; *rest != 0;)
        {
            const auto n = ::write (replyFd, rest, std::strlen (rest));

            if (n <= 0)
                break;

            rest += n;
        }

        [[maybe_unused]] const auto ignored = ::write (replyFd, "\n", 1);
       #endif
    }

    void removeTemporary() noexcept
    {
        if (temporaryPath[0] == 0)
            return;

       #if JUCE_WINDOWS
        DeleteFileW (temporaryPath);
       #else
        ::unlink (temporaryPath);
       #endif
    }

    [[noreturn]] void crashed() noexcept
    {
        removeTemporary();
        writeLineNow (crashLine);

       #if JUCE_WINDOWS
        TerminateProcess (GetCurrentProcess(), (UINT) crashExitCode.load());
       #endif
        ::_exit (crashExitCode.load());
    }

   #if JUCE_WINDOWS
    LONG WINAPI crashFilter (EXCEPTION_POINTERS*)
    {
        crashed();
    }

    void abortHandler (int)
    {
        crashed();
    }

    BOOL WINAPI consoleHandler (DWORD)
    {
        // The render loop looks at the request after every block.
        EndingRequest::request();
        return TRUE;
    }
   #else
    void crashHandler (int)
    {
        crashed();
    }

    void terminationHandler (int signal)
    {
        terminationSignal = signal;
        EndingRequest::request();
        removeTemporary();

        if (! renderingNow)
            return;

        writeLineNow (terminationLine);
        std::signal (signal, SIG_DFL);
        ::raise (signal);
    }
   #endif
}

namespace RenderSignals
{
void install (int replyDescriptor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    replyFd = replyDescriptor;

    // A process ended by a call of exit() (Xlib's, when the X server goes;
    // a plugin's) runs no destructor: its temporary file goes here.
    std::atexit (removeTemporary);

   #if JUCE_WINDOWS
    SetUnhandledExceptionFilter (crashFilter);
    std::signal (SIGABRT, abortHandler);
    SetConsoleCtrlHandler (consoleHandler, TRUE);
   #else
    // A plugin that overflows its stack still gets its crash reported.
    static char alternateStack[64 * 1024];
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    sigaltstack (&stack, nullptr);

    struct sigaction crash {};
    crash.sa_handler = crashHandler;
    crash.sa_flags = (int) (SA_ONSTACK | SA_RESETHAND);
    sigemptyset (&crash.sa_mask);

    for (const auto signal : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        sigaction (signal, &crash, nullptr);

    struct sigaction termination {};
    termination.sa_handler = terminationHandler;
    sigemptyset (&termination.sa_mask);

    for (const auto signal : { SIGTERM, SIGINT, SIGHUP })
        sigaction (signal, &termination, nullptr);
   #endif
}

void onCrash (const std::string& line, int exitCode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    copyInto (crashLine, line);
    crashExitCode = exitCode;
}

void guard (const juce::File& temporary, const std::string& line)
{
    JUCE_ASSERT_MESSAGE_THREAD
    temporaryPath[0] = 0;
    copyInto (terminationLine, line);

   #if JUCE_WINDOWS
    const std::wstring path (temporary.getFullPathName().toWideCharPointer());
   #else
    const std::string path (temporary.getFullPathName().toRawUTF8());
   #endif
    const auto length = temporary != juce::File() && path.size() < std::size (temporaryPath) ? path.size() : 0;
    std::copy (path.begin(), path.begin() + (std::ptrdiff_t) length, temporaryPath);
    temporaryPath[length] = 0;
}

void endAtOnce()
{
    JUCE_ASSERT_MESSAGE_THREAD
    renderingNow = true;

   #if ! JUCE_WINDOWS
    // A signal that came before is acted on now.
    if (EndingRequest::requested())
        ::raise (terminationSignal.load());
   #endif
}

void endAsTerminated()
{
   #if JUCE_WINDOWS
    ExitProcess (130);
   #else
    const auto signal = terminationSignal.load();
    std::signal (signal, SIG_DFL);
    ::raise (signal);
    ::_exit (128 + signal);
   #endif
}
}
