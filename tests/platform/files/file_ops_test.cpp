/*
 * Checks the file operations on real files in a fresh temporary folder. Results are errno values,
 * with 0 for success, and the tests look at the disk as well as the result: a refused operation
 * must leave the target's bytes as they were. The last test covers the random numbers that also
 * give the moved file its name.
 */
#include "platform/files/file_ops.h"
#include "platform/files/random_source.h"
#include "tests/platform/files/temp_user_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sys/stat.h>

namespace {

TEST(FileOps, RenameWithoutReplaceKeepsTheTarget) {
    qvtest::TempUserFolders folders;
    const auto a = folders.Root() / "a", b = folders.Root() / "b";
    qvtest::WriteBytes(a, "new");
    qvtest::WriteBytes(b, "old");
    EXPECT_EQ(qvfs::RenameFile(a, b, false), EEXIST);
    EXPECT_EQ(qvtest::ReadBytes(b), "old");
    EXPECT_EQ(qvfs::RenameFile(a, b, true), 0);
    EXPECT_EQ(qvtest::ReadBytes(b), "new");
    EXPECT_FALSE(std::filesystem::exists(a));
}

TEST(FileOps, CreateNewRefusesAnyExistingNameIncludingSymlinks) {
    qvtest::TempUserFolders folders;
    const auto target = folders.Root() / "target", link = folders.Root() / "link";
    qvtest::WriteBytes(target, "keep");
    std::filesystem::create_symlink(target, link);
    int fd = -1;
    // Exclusive creation fails on the link itself, so the file behind it is neither opened nor
    // truncated.
    EXPECT_EQ(qvfs::CreateNewFile(link, fd), EEXIST);
    EXPECT_EQ(qvfs::CreateNewFile(target, fd), EEXIST);
    // ELOOP is what open reports for a symlink it was told not to follow.
    EXPECT_EQ(qvfs::OpenForRead(link, false, fd), ELOOP);
    EXPECT_EQ(qvtest::ReadBytes(target), "keep");
}

TEST(FileOps, CopyReplacesOnlyWhenAskedAndLeavesNoTemporaryFile) {
    qvtest::TempUserFolders folders;
    const auto from = folders.Root() / "from", to = folders.Root() / "to";
    qvtest::WriteBytes(from, std::string(200000, 'x'));
    qvtest::WriteBytes(to, "old");
    EXPECT_EQ(qvfs::CopyFile(from, to, false), EEXIST);
    EXPECT_EQ(qvtest::ReadBytes(to), "old");
    EXPECT_EQ(qvfs::CopyFile(from, to, true), 0);
    EXPECT_EQ(qvtest::ReadBytes(to), std::string(200000, 'x'));
    EXPECT_EQ(qvfs::CopyFile(folders.Root(), folders.Root() / "dir-copy", false), EISDIR);
    const auto fifo = folders.Root() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears. There is none here, so
    // the copy has to refuse it without waiting.
    EXPECT_EQ(qvfs::CopyFile(fifo, folders.Root() / "fifo-copy", false), EINVAL);
    // Counted after successful and refused copies alike.
    EXPECT_EQ(qvtest::CountNamesWith(folders.Root(), ".tmp."), 0);
}

TEST(FileOps, MoveAcrossFileSystemsCopiesAndRemovesTheSource) {
    qvtest::TempUserFolders folders;
    const auto from = folders.Root() / "take.wav";
    qvtest::WriteBytes(from, "audio");
    // /dev/shm is a separate tmpfs on Linux: a plain rename there fails with EXDEV.
    const std::filesystem::path other = "/dev/shm";
    if (!std::filesystem::is_directory(other)) {
        GTEST_SKIP() << "no second file system";
    }
    // /dev/shm is shared by the whole machine, so a random name keeps parallel runs apart.
    const auto to = other / ("qv-move-" + std::to_string(RandomU32()));
    ASSERT_EQ(qvfs::MoveFile(from, to, false), 0);
    EXPECT_EQ(qvtest::ReadBytes(to), "audio");
    EXPECT_FALSE(std::filesystem::exists(from));
    // The target lies outside the temporary folder, whose destructor would not remove it.
    std::filesystem::remove(to);
}

TEST(FileOps, RandomValuesDiffer) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 64; ++i) {
        seen.insert(RandomU32());
    }
    // A repeat among 64 values of 32 bits is very unlikely; at least 61 must be distinct.
    EXPECT_GT(seen.size(), 60u);
}

} // namespace
