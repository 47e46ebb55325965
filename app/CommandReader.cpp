#include "app/Host.h"

#include <iostream>
#include <string>
#include <thread>

namespace
{
    // Reader thread. Parses each line and posts it to the message thread; every
    // decision about a command is made there. Shares nothing with the Host.
    void readCommandsUntilEndOfInput()
    {
        std::string line;

        while (std::getline (std::cin, line))
        {
            // A zero byte ends the text, as with any C string.
            auto command = juce::JSON::parse (juce::String::fromUTF8 (line.c_str()));

            juce::MessageManager::callAsync ([command = std::move (command)]
            {
                if (auto* host = dynamic_cast<Host*> (juce::JUCEApplication::getInstance()))
                    host->handleCommand (command);
            });
        }

        // End of input or a read error: quit after the commands posted so far.
        juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
    }
}

void Host::startReader()
{
    std::thread (readCommandsUntilEndOfInput).detach();
}
