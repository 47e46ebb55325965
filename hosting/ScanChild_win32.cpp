#include "hosting/ScanChild.h"

#if JUCE_WINDOWS

#include "hosting/ChildJob.h"
#include "support/Deadline.h"
#include "support/EndingRequest.h"

#include <windows.h>

#include <vector>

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

    /** The attribute that names the only handles a new process inherits
        (each inheritable, each named once); empty when it cannot be made. */
    class HandleList
    {
    public:
        explicit HandleList (std::vector<HANDLE> handlesToPass) : handles (std::move (handlesToPass))
        {
            SIZE_T size = 0;
            InitializeProcThreadAttributeList (nullptr, 1, 0, &size);
            storage.resize (size);
            auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST> (storage.data());

            if (! InitializeProcThreadAttributeList (candidate, 1, 0, &size))
                return;

            if (! UpdateProcThreadAttribute (candidate, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                             handles.size() * sizeof (HANDLE), nullptr, nullptr))
            {
                DeleteProcThreadAttributeList (candidate);
                return;
            }

            attributes = candidate;
        }

        ~HandleList()
        {
            if (attributes != nullptr)
                DeleteProcThreadAttributeList (attributes);
        }

        LPPROC_THREAD_ATTRIBUTE_LIST get() const { return attributes; }

    private:
        std::vector<HANDLE> handles;          // the attribute points into this
        std::vector<char> storage;
        LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;

        JUCE_DECLARE_NON_COPYABLE (HandleList)
    };
}

namespace ScanChild
{
Ending run (const juce::StringArray& arguments, int timeoutMs)
{
    if (EndingRequest::requested())
        return { Ending::Kind::abandoned, 0 };

    const auto executable = ownExecutable();
    auto commandLine = quoted (executable);

    for (auto& argument : arguments)
        commandLine += L" " + quoted (argument.toWideCharPointer());

    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    const auto nul = CreateFileW (L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr);

    // The child gets its three standard handles and inherits nothing else:
    // not the reply pipe, nor any handle a plugin or our own parent made
    // inheritable in this process.
    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof (startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul;
    startup.StartupInfo.hStdOutput = inheritableOr (GetStdHandle (STD_ERROR_HANDLE), nul);
    startup.StartupInfo.hStdError = startup.StartupInfo.hStdOutput;

    std::vector<HANDLE> inherited { nul };

    if (startup.StartupInfo.hStdOutput != nul)
        inherited.push_back (startup.StartupInfo.hStdOutput);

    const HandleList handleList (inherited);
    startup.lpAttributeList = handleList.get();

    PROCESS_INFORMATION process {};
    const auto started = nul != INVALID_HANDLE_VALUE && handleList.get() != nullptr
                      && CreateProcessW (executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT
                                           | CREATE_SUSPENDED,
                                         nullptr, nullptr, &startup.StartupInfo, &process);
    const auto startError = (int) GetLastError();

    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle (nul);

    if (! started)
        return { Ending::Kind::notStarted, startError };

    // It runs only once it is in the job that ends it with this process.
    ChildJob::adopt (process.hProcess);
    ResumeThread (process.hThread);
    CloseHandle (process.hThread);

    // Waited for in slices of 20 ms at most, between which the wait looks
    // whether the host has been asked to end.
    const auto deadline = Deadline::fromNow (std::chrono::milliseconds (timeoutMs));
    Ending ending { Ending::Kind::timedOut, 0 };

    for (;;)
    {
        const auto now = Deadline::Clock::now();

        if (WaitForSingleObject (process.hProcess, (DWORD) deadline.millisecondsLeft (now, 20)) == WAIT_OBJECT_0)
        {
            DWORD code = 0;
            GetExitCodeProcess (process.hProcess, &code);
            ending = { Ending::Kind::exited, (int) code };
            break;
        }

        if (EndingRequest::requested())
            ending = { Ending::Kind::abandoned, 0 };
        else if (! deadline.hasPassed (Deadline::Clock::now()))
            continue;

        TerminateProcess (process.hProcess, 1);
        WaitForSingleObject (process.hProcess, INFINITE);
        break;
    }

    CloseHandle (process.hProcess);
    return ending;
}
}

#endif
