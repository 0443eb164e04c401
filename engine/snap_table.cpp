/*
 * Hands a small table of points and values from a publishing thread to concurrent lookups, which
 * scan the active half linearly, so points need no sorting.
 */
#include "engine/snap_table.h"

#include <algorithm>
#include <cmath>
#include <thread>

void SnapTable::Publish(const float* points, const float* values, int n) {
    const int count = std::clamp(n, 0, kMaxPoints);
    std::lock_guard<std::mutex> lock(writerLock_);
    // A reader that entered before the last switch may still be on the half about to be
    // overwritten.
    while (readers_.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
    // Relaxed is enough, as only a holder of writerLock_ changes active_.
    const int inactive = 1 - active_.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        points_[inactive][i] = points[i];
        values_[inactive][i] = values[i];
    }
    count_[inactive] = count;
    // Switching last releases the filled half and its count together to readers that acquire the
    // index.
    active_.exchange(inactive, std::memory_order_acq_rel);
}

bool SnapTable::Snap(float x, float& out) const {
    readers_.fetch_add(1, std::memory_order_acq_rel);
    const int half = active_.load(std::memory_order_acquire);
    const int count = count_[half];
    bool found = false;
    if (count >= 1) {
        int best = 0;
        float bestDistance = std::fabs(points_[half][0] - x);
        for (int i = 1; i < count; ++i) {
            const float distance = std::fabs(points_[half][i] - x);
            // With points 0.25 and 0.75, x = 0.5 keeps index 0.
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        out = values_[half][best];
        found = true;
    }
    readers_.fetch_sub(1, std::memory_order_acq_rel);
    return found;
}

int SnapTable::Count() const {
    readers_.fetch_add(1, std::memory_order_acq_rel);
    const int count = count_[active_.load(std::memory_order_acquire)];
    readers_.fetch_sub(1, std::memory_order_acq_rel);
    return count;
}
