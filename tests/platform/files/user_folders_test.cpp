/*
 * Checks where the user's config, data and lock folders are found, by changing environment
 * variables and the folders on disk between calls. Each call has to look again, since a remembered
 * answer would fail the later checks.
 */
#include "platform/files/user_folders.h"
#include "tests/platform/files/temp_user_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(UserFolders, FollowXdgVariablesAndFallBackToHome) {
    qvtest::TempUserFolders folders;
    EXPECT_EQ(UserConfigFolder(), folders.Config());
    EXPECT_EQ(UserDataFolder(), folders.Data());

    const std::string home = (folders.Root() / "home").string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    ::unsetenv("XDG_DATA_HOME");
    // The XDG rules accept absolute paths only, so the relative value counts as unset.
    EXPECT_EQ(UserConfigFolder(), std::filesystem::path(home) / ".config");
    EXPECT_EQ(UserDataFolder(), std::filesystem::path(home) / ".local/share");

    ::unsetenv("HOME");
    // With both variables gone the result is an empty path, which callers have to check for.
    EXPECT_TRUE(UserDataFolder().empty());
}

TEST(UserFolders, LockFolderIsPrivateAndRefusesOthers) {
    qvtest::TempUserFolders folders;
    const std::filesystem::path lockFolder = UserLockFolder();
    ASSERT_FALSE(lockFolder.empty());
    struct stat st {};
    ASSERT_EQ(::lstat(lockFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder open to others is not used for locks.
    ::chmod(lockFolder.c_str(), 0777);
    EXPECT_TRUE(UserLockFolder().empty());
    ::chmod(lockFolder.c_str(), 0700);

    // Nor is a symlink planted in its place.
    std::filesystem::remove(lockFolder);
    // The link leads to a real directory, so only a check of the link itself can refuse it.
    std::filesystem::create_directory_symlink(folders.Root(), lockFolder);
    EXPECT_TRUE(UserLockFolder().empty());
}

} // namespace
