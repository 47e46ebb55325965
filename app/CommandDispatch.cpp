#include "app/Host.h"

void Host::handleCommand (const juce::var& command)
{
    const auto type = command["type"].toString();

    if (type == "mix")
    {
        player.applyMixCommand (command);
    }
    else if (type == "midi" && plugin != nullptr)
    {
        player.queueMidiCommand (command);
    }
    else if (type == "quit")
    {
        quit();
    }
}
