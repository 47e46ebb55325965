#include "support/ReplyFormat.h"

#include "support/FileNameBytes.h"

namespace ReplyFormat
{
void appendQuoted (std::string& out, const juce::String& text)
{
    appendQuoted (out, text.toRawUTF8());
}

void appendQuoted (std::string& out, const char* bytes)
{
    static constexpr char hexDigits[] = "0123456789abcdef";

    out += '"';

    for (auto p = bytes; *p != 0; ++p)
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
                else if (c < 0x80)
                {
                    out += static_cast<char> (c);
                }
                else if (const auto length = FileNameBytes::wellFormedLength (reinterpret_cast<const unsigned char*> (p)); length > 0)
                {
                    out.append (p, (size_t) length); // UTF-8 passes through unchanged
                    p += length - 1;
                }
                else
                {
                    // A byte of a file name that is not UTF-8: its escape.
                    out += "\\udc";
                    out += hexDigits[c >> 4];
                    out += hexDigits[c & 0xf];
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
