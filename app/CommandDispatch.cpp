#include "app/Host.h"

// Message thread. The names are tested in this order; the first match decides.
void Host::handleCommand (const juce::var& command, double arrivalTime)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto type = command["type"].toString();

    if (type == "load")
        loadPlugin (command);
    else if (type == "state" && plugin != nullptr)
        sendState();
    else if (type == "record-start")
        startRecordingCommand (command);
    else if (type == "record-stop")
        stopRecordingCommand();
    else if (type == "mix")
        player.applyMixCommand (command);
    else if (type == "midi" && plugin != nullptr)
        player.queueMidiCommand (command, arrivalTime);
    else if (type == "editor" && plugin != nullptr)
        showEditor (command);
    else if (type == "audio")
        showAudioSettings (command);
    else if (type == "status")
        sendHostStatus();
    else if (type == "programs" && plugin != nullptr)
        sendPrograms();
    else if (type == "program" && plugin != nullptr)
        selectProgram (command);
    else if (type == "parameters" && plugin != nullptr)
        sendParameters();
    else if (type == "set-parameter" && plugin != nullptr)
        setParameter (command);
    else if (type == "quit")
        quit();
}
