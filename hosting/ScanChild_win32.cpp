#include "hosting/ScanChild.h"

#if JUCE_WINDOWS

#include <windows.h>

namespace
{
    /** The running executable's own file, whatever the host was started as. */
    std::wstring ownExecutable()
    {
        std::wstring path (32768, L'\0');
        path.resize (GetModuleFileNameW (nullptr, path.data(), (DWORD) path.size()));
        return path;
    }

    /** An argument as the C runtime's command-line parsing gives it back:
        as it is when it needs no quotes, else quoted with its backslashes
        and quotes escaped. */
    std::wstring quoted (const std::wstring& argument)
    {
        if (! argument.empty() && argument.find_first_of (L" \t\"") == std::wstring::npos)
            return argument;

        std::wstring out = L"\"";

        for (size_t i = 0;; ++i)
        {
            size_t backslashes = 0;

            while (i < argument.size() && argument[i] == L'\\')
                ++i, ++backslashes;

            if (i == argument.size())
            {
                out.append (backslashes * 2, L'\\');
                break;
            }

            if (argument[i] == L'"')
                out.append (backslashes * 2 + 1, L'\\');
            else
                out.append (backslashes, L'\\');

            out.push_back (argument[i]);
        }

        return out + L"\"";
    }

    /** A handle the child may inherit: a usable standard handle of ours, or NUL. */
    HANDLE inheritableOr (HANDLE handle, HANDLE fallback)
    {
        DWORD flags = 0;
        return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetHandleInformation (handle, &flags)
                 && (flags & HANDLE_FLAG_INHERIT) != 0 ? handle : fallback;
    }
}

namespace ScanChild
{
Ending run (const juce::StringArray& arguments, int timeoutMs)
{
    const auto executable = ownExecutable();
    auto commandLine = quoted (executable);

    for (auto& argument : arguments)
        commandLine += L" " + quoted (argument.toWideCharPointer());

    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    const auto nul = CreateFileW (L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr);

    // The child gets its three standard handles; the reply pipe and our
    // standard input are marked not to be inherited (ReplyChannel).
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = inheritableOr (GetStdHandle (STD_ERROR_HANDLE), nul);
    startup.hStdError = startup.hStdOutput;

    PROCESS_INFORMATION process {};
    const auto started = CreateProcessW (executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                                         nullptr, nullptr, &startup, &process);
    const auto startError = (int) GetLastError();

    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle (nul);

    if (! started)
        return { Ending::Kind::notStarted, startError };

    CloseHandle (process.hThread);
    Ending ending { Ending::Kind::timedOut, 0 };

    if (WaitForSingleObject (process.hProcess, (DWORD) timeoutMs) == WAIT_OBJECT_0)
    {
        DWORD code = 0;
        GetExitCodeProcess (process.hProcess, &code);
        ending = { Ending::Kind::exited, (int) code };
    }
    else
    {
        TerminateProcess (process.hProcess, 1);
        WaitForSingleObject (process.hProcess, INFINITE);
    }

    CloseHandle (process.hProcess);
    return ending;
}
}

#endif
