#pragma once

#include <filesystem>

// Per-user folders after the XDG base-directory rules. Any thread; reads the environment each call.

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; empty when neither is usable.
std::filesystem::path UserConfigFolder();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither is usable.
std::filesystem::path UserDataFolder();
// A folder only this user can enter, for lock files: $XDG_RUNTIME_DIR/Hollowmere-Quorvel, or
// /tmp/Hollowmere-Quorvel-<uid> without one. Created 0700 when missing; a folder that is a symlink,
// belongs to another user or is open to others is refused (empty path).
std::filesystem::path UserLockFolder();
