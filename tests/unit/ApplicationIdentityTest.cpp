#include "HostTestAccess.h"

#include <gtest/gtest.h>

// The name and version reach the application object from the build's project
// settings; the Windows version resource takes the same values (checked by the
// end-to-end suite against the built .exe).
TEST (ApplicationIdentity, NameAndVersionAsTheParentSeesThem)
{
    const auto host = HostTestAccess::makeHost();
    EXPECT_EQ (host->getApplicationName(), "Orvane VST Host");
    EXPECT_EQ (host->getApplicationVersion(), "1.0");
}
