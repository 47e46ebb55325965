// A file that cannot take all of a recording must be reported, even when the
// bytes that did not fit were still in the file stream's buffer.

#include "support/CheckedOutputStream.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>


namespace
{
    struct Case
    {
        const char* name;
        size_t bytes;        // written in one go, so they stay in the stream's buffer
        bool seekToStart;    // then rewrite the first bytes, as a WAV header is
        bool expectFailure;
    };
}

TEST (CheckedOutputStream, ReportsBytesThatNeverReachedTheFile)
{
    const Case cases[] = {
        { "fits",                            16000, false, false },
        { "fits, header rewritten",          16000, true,  false },
        { "short at the final flush",        30000, false, true },
        { "short at the flush before a seek", 30000, true,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TemporaryFile file (".wav");
        std::atomic<bool> failed { false };
        const std::vector<char> data (c.bytes, 'x');

        {
            FileSizeLimit limit (20000);
            auto fileStream = std::make_unique<juce::FileOutputStream> (file.getFile(), 32768);
            ASSERT_TRUE (fileStream->openedOk());

            CheckedOutputStream stream (std::move (fileStream), failed);
            EXPECT_TRUE (stream.write (data.data(), data.size())); // still only buffered

            if (c.seekToStart)
            {
                stream.setPosition (0);
                stream.write ("RIFF", 4);
            }
        }

        EXPECT_EQ (failed.load(), c.expectFailure);
        EXPECT_EQ (file.getFile().getSize(), (juce::int64) juce::jmin<size_t> (c.bytes, 20000));
    }
}
