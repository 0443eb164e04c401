/*
 * Tries the per-user lock without waiting, and separately polls for the running instance's window
 * to raise it.
 */
#include "app/single_instance.h"

#include "platform/files/user_folders.h"
#include "platform/x11_window_tools.h"

#include <chrono>
#include <thread>

namespace {
constexpr const char* kLockFile = "standalone.lock";
}

bool SingleInstance::Acquire() {
    const std::filesystem::path folder = UserLockFolder();
    if (folder.empty()) {
        return true;
    }
    return lock_.Acquire(folder / kLockFile, std::chrono::milliseconds(0));
}

bool RaiseRunningInstance() {
    // The first instance may still be opening its window.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (platform::RaiseWindowNamed(nullptr, "Quorvel", "Quorvel")) {
            return true;
        }
        // Twenty tries 100 ms apart: a fruitless search blocks the calling thread for about two
        // seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
