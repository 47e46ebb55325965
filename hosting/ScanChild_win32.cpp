#include "hosting/ScanChild.h"

#if JUCE_WINDOWS

#include "hosting/ChildJob.h"
#include "support/Deadline.h"
#include "support/EndingRequest.h"

#include <windows.h>

#include <algorithm>
#include <string>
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

    /** An anonymous pipe, one end of which the child inherits. */
    struct Pipe
    {
        HANDLE read = nullptr, write = nullptr;

        /** `childReads`: the child gets the read end (its input), else the write end. */
        Pipe (bool childReads, DWORD size)
        {
            SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };

            if (! CreatePipe (&read, &write, &inheritable, size))
                read = write = nullptr;
            else
                SetHandleInformation (childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
        }

        ~Pipe()
        {
            close (read);
            close (write);
        }

        bool isOpen() const { return read != nullptr; }

        static void close (HANDLE& handle)
        {
            if (handle != nullptr)
                CloseHandle (handle);

            handle = nullptr;
        }

        JUCE_DECLARE_NON_COPYABLE (Pipe)
    };

    /** Reads what is waiting in the pipe, without waiting for more. */
    void takeWaiting (HANDLE pipe, std::string* output)
    {
        char buffer[65536];

        for (DWORD available = 0, got = 0;
             PeekNamedPipe (pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0
               && ReadFile (pipe, buffer, std::min<DWORD> (available, sizeof (buffer)), &got, nullptr) && got > 0;)
            if (output != nullptr && output->size() < ScanChild::maxOutputBytes)
                output->append (buffer, std::min<size_t> (got, ScanChild::maxOutputBytes - output->size()));
    }
}

namespace ScanChild
{
Ending run (const juce::StringArray& arguments, int timeoutMs, const std::string& input, std::string* output)
{
    if (EndingRequest::requested())
        return { Ending::Kind::abandoned, 0 };

    const auto executable = ownExecutable();
    auto commandLine = quoted (executable);

    for (auto& argument : arguments)
        commandLine += L" " + quoted (argument.toWideCharPointer());

    // The child's input is written whole before it starts (a pipe that holds
    // it: a path is at most 32767 characters), and its output is taken as
    // it comes.
    Pipe request (true, (DWORD) input.size() + 4096), result (false, 1 << 20);
    DWORD written = 0;

    if (! request.isOpen() || ! result.isOpen()
        || (! input.empty() && (! WriteFile (request.write, input.data(), (DWORD) input.size(), &written, nullptr)
                                 || written != (DWORD) input.size())))
        return { Ending::Kind::notStarted, (int) GetLastError() };

    Pipe::close (request.write);

    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    const auto nul = CreateFileW (L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr);

    // The child gets its three standard handles and inherits nothing else:
    // not the reply pipe, nor any handle a plugin or our own parent made
    // inheritable in this process.
    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof (startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = request.read;
    startup.StartupInfo.hStdOutput = result.write;
    startup.StartupInfo.hStdError = inheritableOr (GetStdHandle (STD_ERROR_HANDLE), nul);

    std::vector<HANDLE> inherited { nul, request.read, result.write };

    if (startup.StartupInfo.hStdError != nul)
        inherited.push_back (startup.StartupInfo.hStdError);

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

    Pipe::close (request.read);
    Pipe::close (result.write);

    if (output != nullptr)
        output->clear();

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
        const auto ended = WaitForSingleObject (process.hProcess, (DWORD) deadline.millisecondsLeft (now, 20)) == WAIT_OBJECT_0;
        takeWaiting (result.read, output);

        if (ended)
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
