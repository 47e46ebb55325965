#pragma once

#include <juce_core/juce_core.h>

/**
    Why a plugin file cannot be played, as the parent shows it to its users
    (UTF-8 source text): the replies of a failed "load", and the messages of
    the plugin list, which judges files the way "load" does.
*/
namespace LoadTexts
{
    inline const juce::String noPluginFound   = juce::String::fromUTF8 ("Nenhum instrumento VST encontrado neste arquivo.");
    inline const juce::String noAudioDevice   = juce::String::fromUTF8 ("Dispositivo de áudio indisponível.");
    inline const juce::String notAnInstrument = juce::String::fromUTF8 ("Selecione um instrumento VST com entrada MIDI e saída de áudio.");
    inline const juce::String tookTooLong     = juce::String::fromUTF8 ("O instrumento demorou demais para abrir.");
    inline const juce::String crashedOpening  = juce::String::fromUTF8 ("O instrumento parou de funcionar ao abrir.");
    inline const juce::String hostEnding      = juce::String::fromUTF8 ("O host está sendo encerrado; o instrumento não foi aberto.");
}
