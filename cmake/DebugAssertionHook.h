#pragma once

// Force-included into every C++ file of a Debug build (CMakeLists.txt).
//
// In a Debug build JUCE only logs a failed jassert and goes on unless a
// debugger is attached. Here it ends the process instead, after JUCE has
// written "JUCE Assertion failure in <file>:<line>" on stderr, so that the
// test that reached it fails. This covers JUCE, our code and the test plugins.

#include <cstdlib>
#include <cstring>

namespace orvane_debug
{
    /** The JUCE assertions that third-party plugins reach and that are known to
        be harmless: logged, but they do not end the process. Each is pinned to
        its line in Debian's JUCE 7.0.5, so a different JUCE fails loudly here
        rather than letting some other assertion through.
    */
    inline bool isToleratedAssertion (const char* file, int line) noexcept
    {
        const auto* slash = std::strrchr (file, '/');
        const auto* name = slash != nullptr ? slash + 1 : file;

        // VST2 plugins built with DPF (Debian's dpf-plugins-vst and zam-plugins:
        // Nekobi, ZamComp, ...) leave AEffect::object, the plugin's own object
        // pointer, empty. JUCE asserts it is set but never reads it.
        return std::strcmp (name, "juce_VSTPluginFormat.cpp") == 0 && line == 2161;
    }
}

#define JUCE_LOG_CURRENT_ASSERTION \
    juce::logAssertion (__FILE__, __LINE__); \
    if (! orvane_debug::isToleratedAssertion (__FILE__, __LINE__)) std::abort();
