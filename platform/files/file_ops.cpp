/*
 * Wraps POSIX calls so that failures come back as errno values, and builds whole-file copy and
 * move from the small steps. A copy runs in a fixed order: open the source, fill a temporary
 * sibling, sync and close it, rename it to the target, then sync the folder. The bytes thus reach
 * the disk before the final name points at them. Callers own the descriptors they get back.
 */
#include "platform/files/file_ops.h"

#include "platform/files/random_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qvfs {

namespace {

// Must run right after the failed call, before another one can change errno. A zero becomes EIO,
// since callers would take 0 for success.
int LastError() {
    return errno != 0 ? errno : EIO;
}

} // namespace

std::string ErrorText(int code) {
    return std::generic_category().message(code);
}

int CreateNewFile(const std::filesystem::path& path, int& fd) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd >= 0 ? 0 : LastError();
}

int OpenForRead(const std::filesystem::path& path, bool followLinks, int& fd) {
    // O_NONBLOCK: opening a FIFO someone named must not hang the caller.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    return fd >= 0 ? 0 : LastError();
}

int FileSize(const std::filesystem::path& path, bool followLinks, std::uint64_t& size) {
    struct stat st {};
    // stat reports on the file behind a link, lstat on the link itself, so ELOOP below can only
    // arise when followLinks is false. size is set only on success.
    const int r = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (r != 0) {
        return LastError();
    }
    if (S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(st.st_mode)) {
        return EINVAL; // devices and FIFOs have no size to read
    }
    size = std::uint64_t(st.st_size);
    return 0;
}

int WriteAll(int fd, const void* data, std::size_t size, std::size_t& written) {
    written = 0;
    const auto* bytes = static_cast<const char*>(data);
    while (written < size) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (n == 0) {
            return EIO;
        }
        written += std::size_t(n);
    }
    return 0;
}

int ReadAll(int fd, void* data, std::size_t size, std::size_t& got) {
    got = 0;
    auto* bytes = static_cast<char*>(data);
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        // End of file is no error: the call returns 0 with got below size, and got is 0 when
        // nothing was left. CopyFile ends its loop on that.
        if (n == 0) {
            break;
        }
        got += std::size_t(n);
    }
    return 0;
}

int SyncFile(int fd) {
    return ::fsync(fd) == 0 ? 0 : LastError();
}

int CloseFile(int fd) {
    return ::close(fd) == 0 ? 0 : LastError();
}

int SeekTo(int fd, std::uint64_t offset) {
    return ::lseek(fd, off_t(offset), SEEK_SET) == off_t(offset) ? 0 : LastError();
}

int RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
    if (replace) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int error = LastError();
    // Only these codes are taken to mean that the flag is unsupported; others, such as EEXIST or
    // EXDEV, go to the caller. MoveFile depends on seeing EXDEV.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
        return error;
    }
    // link() never replaces; the source name goes once the target holds the same file.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return LastError();
    }
    ::unlink(from.c_str());
    return 0;
}

void SyncParentFolder(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int RemoveFile(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : LastError();
}

std::filesystem::path TemporarySibling(const std::filesystem::path& target) {
    char suffix[32];
    // Five characters, sixteen hex digits and the terminator take 22 of the 32 bytes. The += below
    // extends the file name itself, so the result stays in the target's folder and the later
    // rename need not cross file systems.
    std::snprintf(suffix, sizeof suffix, ".tmp.%08x%08x", RandomU32(), RandomU32());
    std::filesystem::path temp = target;
    temp += suffix;
    return temp;
}

int CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool overwrite) {
    int in = -1;
    if (const int error = OpenForRead(from, true, in)) {
        return error;
    }
    struct stat st {};
    int statError = ::fstat(in, &st) != 0 ? LastError() : 0;
    if (statError == 0 && !S_ISREG(st.st_mode)) {
        // A device or FIFO has no end to copy up to.
        statError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (statError != 0) {
        ::close(in);
        return statError;
    }
    // An early refusal that spares the copying. A target that appears later is still caught by
    // RenameFile, which gets the same overwrite flag.
    if (!overwrite) {
        struct stat existing {};
        if (::lstat(to.c_str(), &existing) == 0) {
            ::close(in);
            return EEXIST;
        }
    }
    const std::filesystem::path temp = TemporarySibling(to);
    int out = -1;
    if (const int error = CreateNewFile(temp, out)) {
        ::close(in);
        return error;
    }
    std::vector<char> buffer(1 << 16);
    int error = 0;
    for (;;) {
        std::size_t got = 0;
        // A file of 150000 bytes arrives as 65536, 65536 and 18928 bytes; the next read gets 0 and
        // ends the loop with error still 0.
        if ((error = ReadAll(in, buffer.data(), buffer.size(), got)) != 0 || got == 0) {
            break;
        }
        std::size_t written = 0;
        if ((error = WriteAll(out, buffer.data(), got, written)) != 0) {
            break;
        }
    }
    ::close(in);
    if (error == 0) {
        error = SyncFile(out);
    }
    // Closed on failure too, and the first error is the one kept. A close error also stops the
    // rename.
    const int closeError = CloseFile(out);
    if (error == 0) {
        error = closeError;
    }
    if (error == 0) {
        error = RenameFile(temp, to, overwrite);
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    SyncParentFolder(to);
    return 0;
}

int MoveFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
    int error = RenameFile(from, to, replace);
    if (error != EXDEV) {
        if (error == 0) {
            SyncParentFolder(to);
        }
        return error;
    }
    if ((error = CopyFile(from, to, replace)) != 0) {
        return error;
    }
    // Reached only once the copy is complete under its new name; if the removal fails, both files
    // exist.
    return RemoveFile(from);
}

} // namespace qvfs
