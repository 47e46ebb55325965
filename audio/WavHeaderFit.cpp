#include "audio/WavHeaderFit.h"

#include <cstring>
#include <optional>

namespace
{
    struct Layout
    {
        bool rf64 = false;
        juce::int64 ds64 = -1;      ///< where the ds64 chunk starts, in an RF64 file
        juce::int64 data = -1;      ///< where the data chunk starts
        int frameBytes = 0;         ///< the fmt chunk's block alignment
    };

    /** The chunks up to the data chunk, read from the file's start. */
    std::optional<Layout> readLayout (juce::FileInputStream& in, juce::int64 length)
    {
        Layout layout;
        char riff[4], wave[4];

        // The RIFF size after the four letters is what gets mended: not read.
        if (length < 12 || in.read (riff, 4) != 4 || ! in.setPosition (8) || in.read (wave, 4) != 4)
            return std::nullopt;

        layout.rf64 = std::memcmp (riff, "RF64", 4) == 0;

        if ((! layout.rf64 && std::memcmp (riff, "RIFF", 4) != 0) || std::memcmp (wave, "WAVE", 4) != 0)
            return std::nullopt;

        for (juce::int64 pos = 12; pos + 8 <= length;)
        {
            char id[4];

            if (! in.setPosition (pos) || in.read (id, 4) != 4)
                return std::nullopt;

            const auto size = (juce::int64) (juce::uint32) in.readInt();

            if (std::memcmp (id, "data", 4) == 0)
            {
                layout.data = pos;
                break;
            }

            if (std::memcmp (id, "ds64", 4) == 0)
                layout.ds64 = pos;
            else if (std::memcmp (id, "fmt ", 4) == 0 && size >= 16 && in.setPosition (pos + 8 + 12))
                layout.frameBytes = (int) (juce::uint16) in.readShort();

            pos += 8 + size + (size & 1);
        }

        if (layout.data < 0 || layout.frameBytes <= 0 || (layout.rf64 && layout.ds64 < 0))
            return std::nullopt;

        return layout;
    }
}

bool fitWavHeaderToFile (const juce::File& file)
{
    const auto length = file.getSize();
    std::optional<Layout> layout;

    {
        juce::FileInputStream in (file);

        if (! in.openedOk() || ! (layout = readLayout (in, length)))
            return false;
    }

    const auto dataStart = layout->data + 8;
    const auto available = std::max<juce::int64> (0, length - dataStart);
    auto dataBytes = available - available % layout->frameBytes;

    // Odd data takes a pad byte after it, as RIFF wants: over a byte the file
    // already holds, or else one frame fewer (frames of odd size, odd data).
    if ((dataBytes & 1) != 0 && dataBytes == available)
        dataBytes -= layout->frameBytes;

    const auto end = dataStart + dataBytes + (dataBytes & 1);
    const auto riffBytes = end - 8;

    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    auto ok = true;

    if ((dataBytes & 1) != 0)
        ok = out.setPosition (end - 1) && out.writeByte (0);

    // Cut only a file longer than that: on a full disk Wine's SetEndOfFile
    // fails even at the file's own length (it writes a byte there first).
    if (end < length)
        ok = ok && out.setPosition (end) && out.truncate().wasOk();

    if (layout->rf64)
    {
        ok = ok && out.setPosition (layout->ds64 + 8)
                && out.writeInt64 (riffBytes)
                && out.writeInt64 (dataBytes);
    }
    else
    {
        ok = ok && out.setPosition (4) && out.writeInt ((int) (juce::uint32) riffBytes)
                && out.setPosition (layout->data + 4) && out.writeInt ((int) (juce::uint32) dataBytes);
    }

    out.flush();
    return ok && out.getStatus().wasOk();
}
