/*
 * Checks a lock file that keeps out other holders, both within one process and between processes.
 * Acquire waits up to a given time and reports whether it got the lock. The last test forks a
 * child and steers it through two pipes, so the order of events does not depend on sleeps.
 */
#include "platform/files/inter_process_lock.h"
#include "tests/platform/files/temp_user_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(InterProcessLock, TwoHoldersInOneProcessExcludeEachOther) {
    qvtest::TempUserFolders folders;
    const auto file = folders.Root() / "settings.lock";
    InterProcessLock first, second;
    ASSERT_TRUE(first.Acquire(file, 100ms));
    // Locks that belong to the process, such as classic fcntl record locks, would let this second
    // object in.
    EXPECT_FALSE(second.Acquire(file, 50ms));
    first.Release();
    EXPECT_TRUE(second.Acquire(file, 50ms));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InterProcessLock, RefusesASymlinkedLockFile) {
    qvtest::TempUserFolders folders;
    const auto target = folders.Root() / "elsewhere";
    // The target exists, so the refusal is due to the link and not to a missing file.
    qvtest::WriteBytes(target, "");
    const auto link = folders.Root() / "settings.lock";
    std::filesystem::create_symlink(target, link);
    InterProcessLock lock;
    EXPECT_FALSE(lock.Acquire(link, 10ms));
}

TEST(InterProcessLock, AHolderThatDiesReleasesTheLock) {
    qvtest::TempUserFolders folders;
    const auto file = folders.Root() / "settings.lock";
    int ready[2];
    int die[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(die), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends through _exit, which runs no destructors. Only the end of the process frees
    // the lock, and the temporary folder stays in place for the parent.
    if (child == 0) {
        InterProcessLock held;
        const char ok = held.Acquire(file, 60000ms) ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        char go = 0;
        (void)!::read(die[0], &go, 1); // holds it until the parent has seen it held
        ::_exit(0);                    // dies holding it
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    InterProcessLock waiting;
    EXPECT_FALSE(waiting.Acquire(file, 20ms)); // still held by the child
    const char go = 1;
    ASSERT_EQ(::write(die[1], &go, 1), 1);
    // The minute is only an upper limit; the wait ends once the child has died.
    EXPECT_TRUE(waiting.Acquire(file, 60000ms));
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], die[0], die[1]}) {
        ::close(fd);
    }
}

} // namespace
