#include "app/ReplyId.h"

namespace ReplyId
{
juce::Identifier keyFor (const juce::String& type)
{
    if (type == "load" || type == "set-parameter")
        return "replyId";

    return "id";
}

std::optional<juce::var> of (const juce::var& command)
{
    auto* object = command.getDynamicObject();

    if (object == nullptr)
        return std::nullopt;

    const auto& id = object->getProperty (keyFor (object->getProperty ("type").toString()));

    // Booleans are not whole numbers here, though juce::var converts them to one.
    if (id.isString() || id.isInt() || id.isInt64())
        return id;

    return std::nullopt;
}
}
