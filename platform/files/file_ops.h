#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// Plain POSIX file operations for writers that must never leave a partial file behind. Every
// function returns 0 on success or the errno value of the failing call; nothing throws. Any thread.
namespace qvfs {

// The system's text for an errno value.
std::string ErrorText(int code);

// A new file for writing only; fails with EEXIST when anything (a symlink included) has that name.
int CreateNewFile(const std::filesystem::path& path, int& fd);
// Opens an existing file for reading; with followLinks false a symlink is refused (ELOOP).
int OpenForRead(const std::filesystem::path& path, bool followLinks, int& fd);
// Size of a regular file (EISDIR for a folder, EINVAL for a device or FIFO); a symlink is followed
// only when asked.
int FileSize(const std::filesystem::path& path, bool followLinks, std::uint64_t& size);

// Writes until all bytes are out or a call fails; written holds what reached the file.
int WriteAll(int fd, const void* data, std::size_t size, std::size_t& written);
// Reads until size bytes arrived, the file ended, or a call failed.
int ReadAll(int fd, void* data, std::size_t size, std::size_t& got);
int SyncFile(int fd);
int CloseFile(int fd);
int SeekTo(int fd, std::uint64_t offset);

// Atomic rename. Without replace the target must not exist (EEXIST), also on file systems without
// RENAME_NOREPLACE, where a hard link and an unlink stand in for it.
int RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);
// Makes a finished rename durable; best effort, as some file systems cannot sync folders.
void SyncParentFolder(const std::filesystem::path& path);
int RemoveFile(const std::filesystem::path& path);

// A temporary name beside target that no other writer uses ("<target>.tmp.<random>").
std::filesystem::path TemporarySibling(const std::filesystem::path& target);

// Copies a whole file through a temporary sibling of the destination and an atomic rename, so the
// destination is either untouched or complete. Without overwrite an existing destination is EEXIST.
int CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool overwrite);
// A rename, or across file systems a copy followed by removal of the source.
int MoveFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);

} // namespace qvfs
