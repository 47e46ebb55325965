#include "app/Host.h"

#include <gtest/gtest.h>

// The name and version reach the application object from the build's project
// settings; the Windows version resource takes the same values (checked by the
// end-to-end suite against the built .exe).
TEST (ApplicationIdentity, NameAndVersionAsTheParentSeesThem)
{
    // As the entry point does: JUCE asserts an application object is made only
    // where a factory for it has been registered.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new Host(); };
    Host host;
    juce::JUCEApplicationBase::createInstance = nullptr;
    EXPECT_EQ (host.getApplicationName(), "Orvane VST Host");
    EXPECT_EQ (host.getApplicationVersion(), "1.0");
}
