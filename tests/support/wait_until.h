#pragma once

#include <chrono>
#include <functional>
#include <thread>

// How long a window or process test waits for the event it needs before it gives up. A passing test
// waits only as long as the event takes, so the limit is set for a machine with every core busy.
inline constexpr std::chrono::seconds kEventLimit{120};

// Polls until `done` holds or `limit` passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kEventLimit,
                      std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}
