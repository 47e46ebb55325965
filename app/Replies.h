#pragma once

#include <juce_core/juce_core.h>

/**
    The replies' builders. Any thread.
*/
namespace Replies
{
    /** The reply most commands give: {"ok": true, "name": text} or
        {"ok": false, "error": text}. */
    juce::var status (bool ok, const juce::String& text);

    /** {"ok": true}: a command that gives no reply of its own was carried out. */
    juce::var done();

    /** {"ok": false, "error": text}: a command could not be carried out. */
    juce::var refused (const juce::String& text);

    /** The same reply with "id" set to replyId in front of its keys. */
    juce::var withId (const juce::var& replyId, const juce::var& reply);

    // The texts of a refusal, which only a command with a reply id gets.
    inline const juce::String unknownCommand = juce::String::fromUTF8 ("Comando desconhecido.");
    inline const juce::String noPlugin       = juce::String::fromUTF8 ("Nenhum instrumento carregado.");
    inline const juce::String badMidi        = juce::String::fromUTF8 ("Mensagem MIDI inválida.");
    inline const juce::String badParameter   = juce::String::fromUTF8 ("Parâmetro ou valor inválido.");
    inline const juce::String noWindows      = juce::String::fromUTF8 ("Janelas indisponíveis.");
    inline const juce::String inboxFull      = juce::String::fromUTF8 ("Fila de eventos cheia; o comando foi descartado.");
    inline const juce::String badSwitch      = juce::String::fromUTF8 ("Valor de \"on\" inválido.");
}
