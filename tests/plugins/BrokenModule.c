/* Plugin files that break whoever loads them, in their start-up code:
   BROKEN_HANG never returns from being loaded, BROKEN_CRASH dies with SIGSEGV. */

#include <signal.h>
#include <unistd.h>

__attribute__((constructor)) static void breakOnLoad (void)
{
#if defined (BROKEN_HANG)
    for (;;)
        pause();
#elif defined (BROKEN_CRASH)
    raise (SIGSEGV);
#endif
}

/* What a VST2 host looks for, so nothing but the start-up code stands in the way. */
__attribute__((visibility ("default"))) void* VSTPluginMain (void* host) { (void) host; return 0; }
