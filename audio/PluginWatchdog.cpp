#include "audio/PluginWatchdog.h"

#include "support/HostClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

double StuckRenderJudge::look (PluginSlot::Progress progress, double now) noexcept
{
    const auto sameRender = seenBefore && progress.inside && last.inside
                         && progress.rendersBegun == last.rendersBegun;

    insideFor = sameRender ? insideFor + std::clamp (now - lastLook, 0.0, longestCountedGap) : 0.0;

    seenBefore = true;
    last = progress;
    lastLook = now;
    return insideFor;
}

PluginWatchdog::PluginWatchdog (const PluginSlot& slotToWatch)
    : juce::Thread ("Orvane plugin watchdog"), slot (slotToWatch)
{
}

PluginWatchdog::~PluginWatchdog()
{
    stopThread (2000);
}

void PluginWatchdog::watch (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD

    {
        const std::lock_guard<std::mutex> lock (nameLock);
        pluginName = name;
    }

    if (! isThreadRunning())
        startThread();
}

void PluginWatchdog::hostEnding() noexcept
{
    endingSince = hostClockSeconds();
    ending = true;
}

void PluginWatchdog::endingSaved() noexcept
{
    saved = true;
}

void PluginWatchdog::endProcess (const juce::String& what, int code)
{
    juce::String name;

    {
        const std::lock_guard<std::mutex> lock (nameLock);
        name = pluginName;
    }

    std::fputs (("Plugin \"" + name + "\" " + what + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);

   #if JUCE_WINDOWS
    // ExitProcess, which _Exit calls, still tells every DLL that the process
    // detaches, the stuck plugin's too, while its threads run on inside it.
    TerminateProcess (GetCurrentProcess(), (UINT) code);
   #endif

    std::_Exit (code);
}

// The watchdog's own thread.
void PluginWatchdog::run()
{
    StuckRenderJudge judge;

    while (! threadShouldExit())
    {
        const auto now = hostClockSeconds();
        const auto stuckFor = judge.look (slot.progress(), now);

        // Once ending, only the ending's bounds apply: the parent asked for it.
        if (ending)
        {
            if (stuckFor >= stuckWhileEnding && (saved || now - endingSince >= savingWhileEnding))
                endProcess ("is stuck in its audio callback: the host ends without waiting for it", 0);
        }
        else if (stuckFor >= stuckAfter)
            endProcess ("has not returned from its audio callback for " + juce::String ((int) stuckAfter)
                          + " s: the host ends with exit code " + juce::String (exitCode),
                        exitCode);

        wait (250);
    }
}
