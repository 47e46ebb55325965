#pragma once

/**
    How JUCE's VST2 host opens a plugin: through us.

    JUCE calls a VST2 module's entry point through a macro of its own, which
    Vst2OpeningHook.h points at `Vst2Opening::callEntryPoint`. That mends two of JUCE 7.0.5's habits that plugins in the field meet:

    - Until JUCE has attached its instance to a new plugin, it answers the
      plugin's questions for the sample rate and block size with fixed values
      (44100, 512). Plugins built with DPF (Nekobi, Kars) ask then, in their
      first effOpen, and never follow a later effSetSampleRate: on a 48 kHz
      device they would play out of tune. Until JUCE's instance is attached,
      the plugin is told the rate and block size of `useDeviceFormat`.
    - JUCE sends effOpen two times to every instance it makes (and a third
      time to the one its scan of a file makes). A plugin that does its heavy
      start-up in effOpen (a large sample-based instrument) would do it two or
      three times over. The plugin sees effOpen once.

    A plugin that hands out one AEffect from every call of its entry point
    (one static AEffect) is opened and closed through us as often as JUCE
    makes and deletes instances of it, and while two instances share it, it
    sees effOpen at the first and effClose at the last only.

    Everything else passes between the plugin and JUCE unchanged.

    The header names no VST2 type: JUCE declares those inside its own
    namespace, from the same headers (hosting/vst2), after the hook includes
    this.
*/
namespace Vst2Opening
{
    using AnyFunction = void (*)();

    /** Message thread (JUCE's VST2 host): calls the entry point with the host
        callback JUCE passes, as described above; returns the AEffect. */
    void* callEntryPoint (AnyFunction entryPoint, AnyFunction jucesHostCallback);

    /** Message thread: the sample rate and block size that plugins opened
        from now on are told while they are opened: the audio device's. */
    void useDeviceFormat (double sampleRate, int blockSize);
}
