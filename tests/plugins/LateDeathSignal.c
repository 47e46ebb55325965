/* Preloaded into the host (LD_PRELOAD) by the tests of a scan that is killed
   while its scan process starts. A process that asks to be killed with its
   parent (prctl PR_SET_PDEATHSIG) first writes its process id to the file
   that ORVANE_TEST_LATE_DEATH_SIGNAL names, then waits until its parent has
   ended, and only then makes the request: the window a scan process on a busy
   machine has between its start and that request, made as wide as the test
   needs. Without the variable it changes nothing. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

__attribute__((visibility ("default"))) int prctl (int option, ...)
{
    va_list rest;
    va_start (rest, option);
    unsigned long a2 = va_arg (rest, unsigned long), a3 = va_arg (rest, unsigned long),
                  a4 = va_arg (rest, unsigned long), a5 = va_arg (rest, unsigned long);
    va_end (rest);

    const char* file = getenv ("ORVANE_TEST_LATE_DEATH_SIGNAL");

    if (option == PR_SET_PDEATHSIG && file != NULL)
    {
        const pid_t parent = getppid();
        char written[4096];
        snprintf (written, sizeof written, "%s.%d", file, (int) getpid());

        /* Written whole under another name, then renamed: the test reads a whole pid or none. */
        FILE* out = fopen (written, "w");

        if (out != NULL)
        {
            fprintf (out, "%d\n", (int) getpid());
            fclose (out);
            rename (written, file);
        }

        const struct timespec millisecond = { 0, 1000000 };

        while (getppid() == parent)
            nanosleep (&millisecond, NULL);
    }

    int (*real) (int, ...) = (int (*) (int, ...)) dlsym (RTLD_NEXT, "prctl");
    return real (option, a2, a3, a4, a5);
}
