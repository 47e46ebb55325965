#pragma once

#include <juce_core/juce_core.h>

/**
    The reply most commands give: {"ok": true, "name": text} or
    {"ok": false, "error": text}. Any thread.
*/
namespace Replies
{
    juce::var status (bool ok, const juce::String& text);
}
