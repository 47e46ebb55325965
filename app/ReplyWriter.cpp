#include "app/Host.h"

#include "app/ReplyFormat.h"

#include <iostream>

void Host::sendStatus (bool ok, const juce::String& text)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", ok);
    reply->setProperty (ok ? "name" : "error", text);

    std::cout << ReplyFormat::toJsonLine (juce::var (reply)) << std::endl;
}
