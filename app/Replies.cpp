#include "app/Replies.h"

namespace Replies
{
juce::var status (bool ok, const juce::String& text)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", ok);
    reply->setProperty (ok ? "name" : "error", text);
    return juce::var (reply);
}
}
