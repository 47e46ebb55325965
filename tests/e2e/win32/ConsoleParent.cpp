// A Win32 process of the Windows end-to-end tests (run under Wine): a parent
// that starts a program and later sends it a console control event the way
// Windows does, by starting a thread in it at kernel32's CtrlRoutine with the
// event as its argument. That is how a program learns of Ctrl+C, Ctrl+Break,
// its console closing, log-off and shut-down. (Wine itself turns only SIGINT
// into Ctrl+C, and GenerateConsoleCtrlEvent there knows no other event.)
//
//   ConsoleParent.exe [--no-stderr] <trigger file> <event number> <program> [arguments...]
//
// The program gets this process's standard input, output and error, so the
// test talks to it as to a host it started itself; with --no-stderr it gets
// no standard error handle at all, as from a GUI parent that redirects only
// standard input and output. Once the trigger file
// exists the event is sent (0 Ctrl+C, 1 Ctrl+Break, 2 close, 5 log-off,
// 6 shut-down). Like Windows, for the last three it ends the program as soon
// as its handler returns, or after 5 s. This process then waits for the
// program and exits with its exit code. A program that ends before the
// trigger is sent nothing. It reports each step on stderr.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    // The program's command line from argv[3] on, quoted as CommandLineToArgvW reads it.
    std::wstring quoted (const std::wstring& argument)
    {
        if (! argument.empty() && argument.find_first_of (L" \t\"") == std::wstring::npos)
            return argument;

        std::wstring result = L"\"";
        size_t backslashes = 0;

        for (auto c : argument)
        {
            if (c == L'\\')
            {
                ++backslashes;
                continue;
            }

            result.append (c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            result += c;
        }

        return result.append (backslashes * 2, L'\\') + L"\"";
    }

    void say (const char* text, unsigned long value)
    {
        std::fprintf (stderr, "console-parent: %s %lu\n", text, value);
        std::fflush (stderr);
    }

    // Waits for the program and passes on its exit code.
    int finish (const PROCESS_INFORMATION& process)
    {
        WaitForSingleObject (process.hProcess, INFINITE);
        DWORD exitCode = 1;
        GetExitCodeProcess (process.hProcess, &exitCode);
        say ("program exited with", exitCode);
        return (int) exitCode;
    }
}

int main()
{
    int argc = 0;
    auto** argv = CommandLineToArgvW (GetCommandLineW(), &argc);

    const bool giveStderr = ! (argv != nullptr && argc > 1 && std::wstring (argv[1]) == L"--no-stderr");
    const int first = giveStderr ? 1 : 2;

    if (argv == nullptr || argc < first + 3)
    {
        std::fprintf (stderr, "usage: ConsoleParent.exe [--no-stderr] <trigger file> <event number> <program> [arguments...]\n");
        return 2;
    }

    const std::wstring trigger = argv[first];
    const auto event = (DWORD) std::wcstoul (argv[first + 1], nullptr, 10);

    std::wstring commandLine;

    for (int i = first + 2; i < argc; ++i)
        commandLine += (i > first + 2 ? L" " : L"") + quoted (argv[i]);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle (STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle (STD_OUTPUT_HANDLE);
    startup.hStdError = giveStderr ? GetStdHandle (STD_ERROR_HANDLE) : nullptr;

    for (auto handle : { startup.hStdInput, startup.hStdOutput, startup.hStdError })
        if (handle != nullptr)
            SetHandleInformation (handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    PROCESS_INFORMATION process {};

    if (! CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    {
        say ("CreateProcess failed with error", GetLastError());
        return 3;
    }

    say ("started process", process.dwProcessId);

    while (GetFileAttributesW (trigger.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        if (WaitForSingleObject (process.hProcess, 20) == WAIT_OBJECT_0)
        {
            say ("program ended before the trigger", 0);
            return finish (process);
        }
    }

    // kernel32 lies at the same address in every process of a session.
    const auto ctrlRoutine = reinterpret_cast<LPTHREAD_START_ROUTINE> (
        reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "CtrlRoutine")));

    if (ctrlRoutine == nullptr)
    {
        say ("kernel32 has no CtrlRoutine", 0);
        TerminateProcess (process.hProcess, 4);
        return 4;
    }

    const auto thread = CreateRemoteThread (process.hProcess, nullptr, 0, ctrlRoutine,
                                            reinterpret_cast<void*> ((ULONG_PTR) event), 0, nullptr);

    if (thread == nullptr)
    {
        say ("CreateRemoteThread failed with error", GetLastError());
        TerminateProcess (process.hProcess, 5);
        return 5;
    }

    say ("sent event", event);

    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    {
        // Windows ends the process once its handlers have returned, or when it
        // has waited 5 s for them (20 s at shut-down; the tests need no more
        // than the first). A thread that ended with the process's exit (code
        // 0) did not return: the process is on its way out by itself.
        HANDLE both[] = { process.hProcess, thread };
        const auto woken = WaitForMultipleObjects (2, both, FALSE, 5000);
        DWORD returned = 0;

        if (woken == WAIT_OBJECT_0 + 1)
            GetExitCodeThread (thread, &returned);

        if (woken == WAIT_TIMEOUT || returned != 0
             || WaitForSingleObject (process.hProcess, 5000) != WAIT_OBJECT_0)
        {
            say (woken == WAIT_TIMEOUT ? "no answer in 5 s: ending the program"
                                       : "the handler returned: ending the program", 0);
            TerminateProcess (process.hProcess, STATUS_CONTROL_C_EXIT);
        }
    }

    return finish (process);
}
