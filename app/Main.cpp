// Entry point: JUCE's standard application start, creating the one Host.

#include "app/Host.h"

START_JUCE_APPLICATION (Host)
