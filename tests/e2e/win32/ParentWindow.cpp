// A Win32 process of the Windows end-to-end tests (run under Wine): it stands
// in for the parent application's window, and looks at the host's windows the
// way another process on the desktop can.
//
// It creates one top-level window titled "Parent application", writes
// {"hwnd": <handle>} on stdout, then answers one line of JSON per command line
// read from stdin, until stdin ends:
//
//   windows <title>   the top-level windows with this exact (UTF-8) title:
//                     {"windows": [<window>...], "foreground": <handle>,
//                      "zorder": [visible top-level windows, top first]}
//                     where a <window> is {"hwnd", "owner", "ownerLong", "visible", "pid", "rect", "client"}:
//                     "owner" is GetWindow (GW_OWNER), "ownerLong" GetWindowLongPtr (GWLP_HWNDPARENT),
//                     "rect" GetWindowRect, "client" the client area's [width, height].
//   window <handle>   one window, by handle, whatever its title: {"exists": false}, or
//                     {"exists": true, "window": <window>, "foreground", "zorder"} as above
//   create <title>    another top-level window of this process, shown at the top
//                     and made the foreground window: {"hwnd"}
//   destroy <handle>  destroys a window this process created: {"ok"}
//   close <handle>    posts WM_CLOSE to any window, as its close button would: {"ok"}
//   right-click <handle> <x> <y>   posts a right click at that point of the window's client area: {"ok"}
//   key <handle> <virtual key>     posts that key's press and release to the window: {"ok"}
//
// Handles are written and read as decimal numbers.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    constexpr UINT createWindowMessage = WM_APP + 1;

    HWND firstWindow = nullptr;
    const wchar_t* const windowClass = L"OrvaneTestParentWindow";

    std::wstring widen (const std::string& text)
    {
        if (text.empty())
            return {};

        const auto size = MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0);
        std::wstring result ((size_t) size, L'\0');
        MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), result.data(), size);
        return result;
    }

    unsigned long long number (HWND window)
    {
        return (unsigned long long) (ULONG_PTR) window;
    }

    void reply (const std::string& line)
    {
        std::fputs ((line + "\n").c_str(), stdout);
        std::fflush (stdout);
    }

    HWND createTopLevel (const std::wstring& title)
    {
        auto window = CreateWindowExW (0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW,
                                       50, 50, 640, 480, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
        ShowWindow (window, SW_SHOW);
        SetWindowPos (window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow (window);
        UpdateWindow (window);
        return window;
    }

    LRESULT CALLBACK windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message)
        {
            case createWindowMessage:
                return (LRESULT) createTopLevel (*reinterpret_cast<const std::wstring*> (lParam));

            case WM_DESTROY:
                if (window == firstWindow)
                    PostQuitMessage (0);
                return 0;

            default:
                return DefWindowProcW (window, message, wParam, lParam);
        }
    }

    struct Search
    {
        std::wstring title;
        std::vector<HWND> found;
    };

    BOOL CALLBACK collectTitled (HWND window, LPARAM lParam)
    {
        auto& search = *reinterpret_cast<Search*> (lParam);
        wchar_t text[512] = {};
        GetWindowTextW (window, text, 512);

        if (search.title == text)
            search.found.push_back (window);

        return TRUE;
    }

    std::string describeWindow (HWND window)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId (window, &pid);
        RECT rect {}, client {};
        GetWindowRect (window, &rect);
        GetClientRect (window, &client);
        char item[400];
        std::snprintf (item, sizeof (item),
                       "{\"hwnd\": %llu, \"owner\": %llu, \"ownerLong\": %llu, \"visible\": %s, \"pid\": %lu, "
                       "\"rect\": [%ld, %ld, %ld, %ld], \"client\": [%ld, %ld]}",
                       number (window), number (GetWindow (window, GW_OWNER)),
                       (unsigned long long) GetWindowLongPtrW (window, GWLP_HWNDPARENT),
                       IsWindowVisible (window) ? "true" : "false", (unsigned long) pid,
                       rect.left, rect.top, rect.right, rect.bottom, client.right - client.left, client.bottom - client.top);
        return item;
    }

    /** ", "foreground": ..., "zorder": [...]}": what every answer about windows ends with. */
    std::string describeDesktop()
    {
        std::string json = ", \"foreground\": " + std::to_string (number (GetForegroundWindow())) + ", \"zorder\": [";
        bool first = true;

        for (auto window = GetTopWindow (nullptr); window != nullptr; window = GetWindow (window, GW_HWNDNEXT))
        {
            if (! IsWindowVisible (window))
                continue;

            json += (first ? "" : ", ") + std::to_string (number (window));
            first = false;
        }

        return json + "]}";
    }

    std::string describeWindows (const std::wstring& title)
    {
        Search search { title, {} };
        EnumWindows (collectTitled, (LPARAM) &search);

        std::string json = "{\"windows\": [";

        for (size_t i = 0; i < search.found.size(); ++i)
            json += (i == 0 ? "" : ", ") + describeWindow (search.found[i]);

        return json + "]" + describeDesktop();
    }

    HWND handleFrom (const std::string& text)
    {
        return (HWND) (ULONG_PTR) std::strtoull (text.c_str(), nullptr, 10);
    }

    // Reads commands until stdin ends, then closes the first window, which ends the message loop.
    DWORD WINAPI readCommands (void*)
    {
        char buffer[4096];

        while (std::fgets (buffer, sizeof (buffer), stdin) != nullptr)
        {
            std::string line (buffer);

            while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();

            const auto space = line.find (' ');
            const auto command = line.substr (0, space);
            const auto argument = space == std::string::npos ? std::string() : line.substr (space + 1);

            if (command == "windows")
            {
                reply (describeWindows (widen (argument)));
            }
            else if (command == "window")
            {
                const auto window = handleFrom (argument);

                if (IsWindow (window))
                    reply ("{\"exists\": true, \"window\": " + describeWindow (window) + describeDesktop());
                else
                    reply ("{\"exists\": false}");
            }
            else if (command == "create")
            {
                const auto title = widen (argument);
                const auto window = (HWND) SendMessageW (firstWindow, createWindowMessage, 0, (LPARAM) &title);
                reply ("{\"hwnd\": " + std::to_string (number (window)) + "}");
            }
            else if (command == "destroy")
            {
                const auto window = handleFrom (argument);
                DWORD pid = 0;
                GetWindowThreadProcessId (window, &pid);
                const bool ours = window != firstWindow && pid == GetCurrentProcessId();

                if (ours)
                    SendMessageW (window, WM_CLOSE, 0, 0);

                reply (std::string ("{\"ok\": ") + (ours && ! IsWindow (window) ? "true" : "false") + "}");
            }
            else if (command == "close")
            {
                const auto ok = PostMessageW (handleFrom (argument), WM_CLOSE, 0, 0) != 0;
                reply (std::string ("{\"ok\": ") + (ok ? "true" : "false") + "}");
            }
            else if (command == "right-click" || command == "key")
            {
                // Posted as the window system would deliver them to that window.
                unsigned long long handle = 0, first = 0, second = 0;
                const auto read = std::sscanf (argument.c_str(), "%llu %llu %llu", &handle, &first, &second);
                const auto window = (HWND) (ULONG_PTR) handle;
                bool ok = false;

                if (command == "right-click" && read == 3)
                {
                    const auto where = MAKELPARAM ((WORD) first, (WORD) second);
                    ok = PostMessageW (window, WM_MOUSEMOVE, 0, where) && PostMessageW (window, WM_RBUTTONDOWN, MK_RBUTTON, where)
                      && PostMessageW (window, WM_RBUTTONUP, 0, where);
                }
                else if (command == "key" && read == 2)
                {
                    const auto scanCode = (LPARAM) MapVirtualKeyW ((UINT) first, MAPVK_VK_TO_VSC) << 16;
                    ok = PostMessageW (window, WM_KEYDOWN, (WPARAM) first, 1 | scanCode)
                      && PostMessageW (window, WM_KEYUP, (WPARAM) first, 1 | scanCode | (3LL << 30));
                }

                reply (std::string ("{\"ok\": ") + (ok ? "true" : "false") + "}");
            }
            else
            {
                reply ("{\"error\": \"unknown command\"}");
            }
        }

        PostMessageW (firstWindow, WM_CLOSE, 0, 0);
        return 0;
    }
}

int main()
{
    WNDCLASSEXW windowClassInfo {};
    windowClassInfo.cbSize = sizeof (windowClassInfo);
    windowClassInfo.lpfnWndProc = windowProc;
    windowClassInfo.hInstance = GetModuleHandleW (nullptr);
    windowClassInfo.hCursor = LoadCursor (nullptr, IDC_ARROW);
    windowClassInfo.hbrBackground = (HBRUSH) (COLOR_WINDOW + 1);
    windowClassInfo.lpszClassName = windowClass;
    RegisterClassExW (&windowClassInfo);

    firstWindow = createTopLevel (L"Parent application");

    if (firstWindow == nullptr)
    {
        std::fprintf (stderr, "CreateWindowExW failed: %lu\n", GetLastError());
        return 1;
    }

    reply ("{\"hwnd\": " + std::to_string (number (firstWindow)) + "}");
    CloseHandle (CreateThread (nullptr, 0, readCommands, nullptr, 0, nullptr));

    MSG message;

    while (GetMessageW (&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }

    return 0;
}
