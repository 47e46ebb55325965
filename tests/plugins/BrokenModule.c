/* Plugin files that break whoever loads them, in their start-up code:
   BROKEN_HANG never returns from being loaded, BROKEN_CRASH dies (SIGSEGV on
   Linux, an access violation on Windows), BROKEN_SPAWN (Linux) starts a
   process that lives on for 30 s with every descriptor of its loader, as a
   plugin's helper or crash reporter might. */

#if defined (_WIN32)
 #include <windows.h>

BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void) instance; (void) reserved;

    if (reason == DLL_PROCESS_ATTACH)
    {
 #if defined (BROKEN_HANG)
        for (;;)
            Sleep (INFINITE);
 #elif defined (BROKEN_CRASH)
        *(volatile int*) 0 = 0;
 #endif
    }

    return TRUE;
}

 #define BROKEN_EXPORT __declspec(dllexport)
#else
 #include <signal.h>
 #include <unistd.h>

__attribute__((constructor)) static void breakOnLoad (void)
{
 #if defined (BROKEN_HANG)
    for (;;)
        pause();
 #elif defined (BROKEN_CRASH)
    raise (SIGSEGV);
 #elif defined (BROKEN_SPAWN)
    if (fork() == 0)
    {
        execl ("/bin/sleep", "sleep", "30", (char*) 0);
        _exit (127);
    }
 #endif
}

 #define BROKEN_EXPORT __attribute__((visibility ("default")))
#endif

/* What a VST2 host looks for, so nothing but the start-up code stands in the way. */
BROKEN_EXPORT void* VSTPluginMain (void* host) { (void) host; return 0; }
