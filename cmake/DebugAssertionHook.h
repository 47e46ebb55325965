#pragma once

// Force-included into every C++ file of a Debug build (CMakeLists.txt).
//
// In a Debug build JUCE only logs a failed jassert and goes on unless a
// debugger is attached. Here it ends the process instead, after JUCE has
// written "JUCE Assertion failure in <file>:<line>" on stderr, so that the
// test that reached it fails. This covers JUCE, our code and the test plugins.

#include <cstdlib>
#include <cstring>

#if defined (__linux__)
 #include <execinfo.h>
#endif

#define ORVANE_DEBUG_ASSERTION_HOOK 1

namespace orvane_debug
{
    inline const char* fileName (const char* path) noexcept
    {
        const auto* slash = std::strrchr (path, '/');
        return slash != nullptr ? slash + 1 : path;
    }

    /** The JUCE assertions, by file name and a range of lines, that the
        calling thread is expecting right now (see ScopedExpectedAssertion). */
    struct ExpectedAssertion
    {
        const char* file = nullptr;
        int firstLine = 0, lastLine = 0;
    };

    inline thread_local ExpectedAssertion expectedAssertion;

    /** While it exists, a failed JUCE assertion in this file between these
        lines, on the calling thread, is logged but does not end the process.
        For assertions JUCE makes about a situation the caller knows and
        handles; the place that declares it says why. A null file expects none.
    */
    class ScopedExpectedAssertion
    {
    public:
        ScopedExpectedAssertion (const char* file, int firstLine, int lastLine) noexcept
            : previous (expectedAssertion)
        {
            expectedAssertion = { file, firstLine, lastLine };
        }

        ~ScopedExpectedAssertion() noexcept { expectedAssertion = previous; }

        ScopedExpectedAssertion (const ScopedExpectedAssertion&) = delete;
        ScopedExpectedAssertion& operator= (const ScopedExpectedAssertion&) = delete;

    private:
        ExpectedAssertion previous;
    };

    /** The JUCE assertions that are known to be harmless: logged, but they do
        not end the process. Each is pinned to its line in Debian's JUCE 7.0.5,
        so a different JUCE fails loudly here rather than letting some other
        assertion through.
    */
    inline bool isToleratedAssertion (const char* path, int line) noexcept
    {
        const auto* name = fileName (path);

        const auto& expected = expectedAssertion;

        if (expected.file != nullptr && std::strcmp (name, expected.file) == 0
             && line >= expected.firstLine && line <= expected.lastLine)
            return true;

        // VST2 plugins built with DPF (Debian's dpf-plugins-vst and zam-plugins:
        // Nekobi, ZamComp, ...) leave AEffect::object, the plugin's own object
        // pointer, empty. JUCE asserts it is set but never reads it.
        if (std::strcmp (name, "juce_VSTPluginFormat.cpp") == 0 && line == 2161)
            return true;

        // JUCE asserts that the JACK server never shuts its clients down with an
        // error code, which is what a server that ends or dies does. JUCE then
        // closes the device, and the host opens the default output again once
        // there is one (DeviceWatch; test_device_loss.py ends servers under it).
        if (std::strcmp (name, "juce_linux_JackAudio.cpp") == 0 && line == 549)
            return true;

        return false;
    }

    /** Ends the process after a failed assertion, with the calling stack on
        stderr (addresses within each module: addr2line -e MODULE OFFSET). */
    [[noreturn]] inline void abortWithStack() noexcept
    {
       #if defined (__linux__)
        void* frames[64];
        backtrace_symbols_fd (frames, backtrace (frames, 64), 2);
       #endif
        std::abort();
    }
}

#define JUCE_LOG_CURRENT_ASSERTION \
    juce::logAssertion (__FILE__, __LINE__); \
    if (! orvane_debug::isToleratedAssertion (__FILE__, __LINE__)) orvane_debug::abortWithStack();
