#pragma once

#include <chrono>
#include <filesystem>

// An exclusive lock shared by every process of the user (flock on a lock file). Each lock opens its
// own file description, so two holders in one process exclude each other too. A holder that dies
// releases the lock with its descriptors. One thread per object.
class InterProcessLock {
public:
    InterProcessLock() = default;
    InterProcessLock(const InterProcessLock&) = delete;
    InterProcessLock& operator=(const InterProcessLock&) = delete;
    ~InterProcessLock() { Release(); }

    // Waits up to the timeout. The lock file is created 0600; a symlink or a file of another user
    // is refused. False when the lock is not held afterwards.
    bool Acquire(const std::filesystem::path& lockFile, std::chrono::milliseconds timeout);
    void Release();
    bool Owned() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
