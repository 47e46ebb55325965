// Files the host reads may have been replaced by something that is not a
// file: a FIFO would block the read for ever, /dev/zero never end it.

#include "support/RegularFile.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

TEST (RegularFile, ReadsOnlyARegularFileWithinItsBound)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto dir = folder.getFile();

    const auto text = dir.getChildFile ("state.bin");
    ASSERT_TRUE (text.replaceWithText ("twelve bytes"));
    const auto read = RegularFile::read (text, 12);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->toString(), "twelve bytes");
    EXPECT_FALSE (RegularFile::read (text, 11).has_value()) << "larger than its bound";

    EXPECT_FALSE (RegularFile::read (dir.getChildFile ("missing"), 100).has_value());
    EXPECT_FALSE (RegularFile::read (dir, 100).has_value()) << "a folder";

   #if ! JUCE_WINDOWS
    const auto fifo = dir.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (RegularFile::read (fifo, 100).has_value()) << "a FIFO, answered at once";

    const auto zero = dir.getChildFile ("zero");
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (RegularFile::read (zero, 1 << 30).has_value()) << "a device behind a link";

    const auto link = dir.getChildFile ("link");
    ASSERT_EQ (::symlink (text.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (RegularFile::read (link, 100).has_value()) << "a link to a regular file";
   #endif

    dir.deleteRecursively();
}
