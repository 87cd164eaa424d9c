/*
 * Drives the byte file classes against real files and compares what is left on disk. The output
 * tests follow the order the class needs: write, commit, then look. Until the commit the target
 * keeps its earlier bytes, and an object destroyed without one must leave the folder as it was.
 * Failures are compared as whole messages, which errorOf takes from the thrown EInOutError.
 */
#include "platform/ByteFile.h"

#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeAll(OutputByteFile &out, const std::string &bytes)
{
    out.write(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

// Hidden names count too, so a temporary whose name starts with a dot is still seen.
std::size_t entriesIn(const std::string &folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        .size();
}

// An exception of another type is not caught here and fails the test. "no error" equals none of
// the expected messages, so an action that goes through fails its comparison.
std::string errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EInOutError &e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(OutputByteFile, ReplacesTheTargetOnlyOnCommit)
{
    TempDir dir;
    const std::string target = dir.path("out.mrc");
    writeBytes(target, "earlier");
    {
        OutputByteFile out(target);
        writeAll(out, "new bytes");
        EXPECT_EQ(readBytes(target), "earlier");
        out.commit();
    }
    EXPECT_EQ(readBytes(target), "new bytes");
    // One entry is the target itself; a temporary left behind by the commit would make it 2.
    EXPECT_EQ(entriesIn(dir.root()), 1u);
}

TEST(OutputByteFile, AnAbandonedOutputLeavesTheEarlierFileAndNoTemporary)
{
    TempDir dir;
    const std::string target = dir.path("out.mrc");
    writeBytes(target, "earlier");
    {
        // No commit: leaving the block destroys the object, and that alone must drop the half
        // output, so the checks stand after the block.
        OutputByteFile out(target);
        writeAll(out, "half");
    }
    EXPECT_EQ(readBytes(target), "earlier");
    EXPECT_EQ(entriesIn(dir.root()), 1u);
}

TEST(OutputByteFile, KeepsTheModeOfTheFileItReplaces)
{
    TempDir dir;
    const std::string target = dir.path("out.mrc");
    writeBytes(target, "x");
    ::chmod(target.c_str(), 0640);
    OutputByteFile out(target);
    writeAll(out, "y");
    out.commit();
    struct stat info
    {
    };
    ::stat(target.c_str(), &info);
    // The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(OutputByteFile, ReplacesTheFileASymbolicLinkPointsTo)
{
    TempDir dir;
    const std::string real = dir.path("real.mrc");
    const std::string link = dir.path("link.mrc");
    writeBytes(real, "old");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    OutputByteFile out(link);
    writeAll(out, "new");
    out.commit();
    EXPECT_EQ(readBytes(real), "new");
    struct stat info
    {
    };
    ::lstat(link.c_str(), &info);
    // lstat looks at the link itself. Had the commit renamed a new file over the link, a regular
    // file would stand here.
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(OutputByteFile, FailuresNameTheFileAndTheReason)
{
    TempDir dir;
    const struct
    {
        std::string path;
        std::string expected;
    } cases[] = {
        {"", "Cannot create the output file \"\": No such file or directory"},
        {dir.root(), "Cannot create the output file \"" + dir.root() + "\": Is a directory"},
        {dir.path("missing/out.mrc"),
         "Cannot create the output file \"" + dir.path("missing/out.mrc")
             + "\": No such file or directory"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { OutputByteFile out(c.path); }), c.expected);
}

TEST(OutputByteFile, AFullDeviceIsAWriteError)
{
    if (!FileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::string message = errorOf([] {
        OutputByteFile out("/dev/full");
        // The error may come from the write or from the commit, so both stand inside the action.
        writeAll(out, std::string(70000, 'x'));
        out.commit();
    });
    EXPECT_EQ(message, "Cannot write the output file \"/dev/full\": No space left on device");
}

TEST(InputByteFile, ReadsInBlocksToTheEnd)
{
    TempDir dir;
    const std::string path = dir.path("in.iso");
    writeBytes(path, std::string(10000, 'a') + "end");
    InputByteFile in(path);
    EXPECT_EQ(in.size(), 10003u);
    std::uint8_t buffer[4096];
    std::size_t total = 0;
    // A short block is not the end, only 0 is. If each block is filled, 10003 bytes come as 4096,
    // 4096 and 1811.
    while (const std::size_t n = in.read(buffer, sizeof buffer))
        total += n;
    EXPECT_EQ(total, 10003u);
}

TEST(InputByteFile, FailuresNameTheFileAndTheReason)
{
    TempDir dir;
    EXPECT_EQ(errorOf([&] { InputByteFile in(dir.path("none.iso")); }),
              "Cannot open the input file \"" + dir.path("none.iso")
                  + "\": No such file or directory");
    EXPECT_EQ(errorOf([&] { InputByteFile in(dir.root()); }),
              "Cannot read the input file \"" + dir.root() + "\": Is a directory");
}

TEST(FileExists, IsFalseForFoldersAndMissingFiles)
{
    TempDir dir;
    writeBytes(dir.path("f"), "");
    EXPECT_TRUE(FileExists(dir.path("f")));
    EXPECT_FALSE(FileExists(dir.root()));
    EXPECT_FALSE(FileExists(dir.path("g")));
    EXPECT_FALSE(FileExists(""));
}
