#pragma once

/**
    Declares, for the scope of one object, a JUCE assertion that the code
    around it knows JUCE makes and handles: in a Debug build it is logged but
    does not end the process (cmake/DebugAssertionHook.h); in other builds the
    object is nothing. Each use says why the assertion is harmless there.

    ExpectedJuceAssertion expected { "juce_File.cpp", firstLine, lastLine };
    A null file name expects nothing.
*/
#if ORVANE_DEBUG_ASSERTION_HOOK
 using ExpectedJuceAssertion = orvane_debug::ScopedExpectedAssertion;
#else
 struct ExpectedJuceAssertion
 {
     ExpectedJuceAssertion (const char*, int, int) noexcept {}
     ~ExpectedJuceAssertion() noexcept {}    // held for its scope, as in Debug builds
 };
#endif

/** Message thread, around destroying plugin instances: JUCE's VST3 hosting,
    when its last instance goes, unregisters from the message loop every
    descriptor its plugins gave it. One of them may have been unregistered
    already: when a plugin's editor is removed while its descriptor is ready in
    the same turn of the loop, JUCE's callback for it still runs afterwards and
    records the descriptor again. Unregistering it twice changes nothing, but
    JUCE asserts it.
*/
inline ExpectedJuceAssertion vst3RunLoopLeftoverExpected()
{
    return { "juce_linux_Messaging.cpp", 165, 165 };
}
