#pragma once

// Force-included into JUCE's juce_audio_processors.cpp (cmake/OrvaneJuceCore.cmake):
// JUCE's VST2 host calls a plugin's entry point through this macro, so every
// VST2 plugin is opened through Vst2Opening (see there why).

#include "Vst2Opening.h"

#define JUCE_VST_WRAPPER_INVOKE_MAIN \
    effect = static_cast<Vst2::AEffect*> (Vst2Opening::callEntryPoint (reinterpret_cast<Vst2Opening::AnyFunction> (module->moduleMain), \
                                                                        reinterpret_cast<Vst2Opening::AnyFunction> (&audioMaster)));
