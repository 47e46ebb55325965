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

juce::var done()
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    return juce::var (reply);
}

juce::var refused (const juce::String& text)
{
    return status (false, text);
}

juce::var withId (const juce::var& replyId, const juce::var& reply)
{
    // The properties keep the order they are set in, and the reply format writes them so.
    auto* tagged = new juce::DynamicObject();
    tagged->setProperty ("id", replyId);

    if (auto* object = reply.getDynamicObject())
        for (const auto& property : object->getProperties())
            tagged->setProperty (property.name, property.value);

    return juce::var (tagged);
}
}
