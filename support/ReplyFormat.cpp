#include "support/ReplyFormat.h"

namespace ReplyFormat
{
void appendQuoted (std::string& out, const juce::String& text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";

    out += '"';

    for (auto p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = static_cast<unsigned char> (*p);

        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b";  break;
            case '\t': out += "\\t";  break;
            case '\n': out += "\\n";  break;
            case '\f': out += "\\f";  break;
            case '\r': out += "\\r";  break;

            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out += hexDigits[c >> 4];
                    out += hexDigits[c & 0xf];
                }
                else
                {
                    out += static_cast<char> (c); // UTF-8 bytes pass through unchanged
                }
                break;
        }
    }

    out += '"';
}

static void appendValue (std::string& out, const juce::var& value)
{
    if (value.isString())
    {
        appendQuoted (out, value.toString());
    }
    else if (auto* object = value.getDynamicObject())
    {
        out += '{';
        bool first = true;

        for (const auto& property : object->getProperties())
        {
            if (! first)
                out += ", ";

            first = false;
            appendQuoted (out, property.name.toString());
            out += ": ";
            appendValue (out, property.value);
        }

        out += '}';
    }
    else if (auto* array = value.getArray())
    {
        out += '[';

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out += ", ";

            appendValue (out, array->getReference (i));
        }

        out += ']';
    }
    else
    {
        // Numbers, booleans and null hold no text to escape: JUCE's writer is exact here.
        out += juce::JSON::toString (value, true, 15).toStdString();
    }
}

std::string toJsonLine (const juce::var& value)
{
    std::string out;
    appendValue (out, value);
    return out;
}
}
