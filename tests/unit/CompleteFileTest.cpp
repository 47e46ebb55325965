// A file is replaced only by content that reached the disk whole.

#include "support/CompleteFile.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

namespace
{
    /** A folder of the test's own, so that a temporary file left behind shows. */
    struct Folder
    {
        Folder()  { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }

        int numFiles() const { return (int) folder.findChildFiles (juce::File::findFiles, false).size(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("orvane-complete-file", {}, false);
        juce::File target = folder.getChildFile ("state.bin");
    };

    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }
}

TEST (CompleteFile, ReplacesTheTargetWithAllOfTheContent)
{
    Folder f;
    ASSERT_TRUE (f.target.replaceWithText ("earlier"));
    const std::vector<char> content (50000, 'n');

    ASSERT_TRUE (CompleteFile::replaceWithData (f.target, content.data(), content.size()));

    EXPECT_EQ (contentOf (f.target), juce::MemoryBlock (content.data(), content.size()));
    EXPECT_EQ (f.numFiles(), 1);
}

TEST (CompleteFile, ContentCutShortLeavesTheEarlierFileByteForByte)
{
    // Smaller than the file stream's buffer, the bytes reach the disk only at
    // the last flush, whose short write the stream itself does not report;
    // larger, they go in one write that comes back short.
    for (const size_t size : { (size_t) 12160, (size_t) 60000 })
    {
        SCOPED_TRACE (size);
        Folder f;
        const std::vector<char> earlier (2160, 'e'), newer (size, 'n');
        ASSERT_TRUE (f.target.replaceWithData (earlier.data(), earlier.size()));

        {
            FileSizeLimit limit (4096);
            EXPECT_FALSE (CompleteFile::replaceWithData (f.target, newer.data(), newer.size()));
        }

        EXPECT_EQ (contentOf (f.target), juce::MemoryBlock (earlier.data(), earlier.size()));
        EXPECT_EQ (f.numFiles(), 1); // the cut-off temporary file is gone
    }
}
