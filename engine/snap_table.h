#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Knob positions and the values they snap to, handed over by the design worker and read by setters
// and the modulation step. Double-buffered: the writer fills the inactive half and switches; a reader
// count keeps the writer off a half that is being read, while readers never wait.
class SnapTable {
public:
    static constexpr int kMaxPoints = 24;

    // Design worker or UI thread. Publishes min(max(n, 0), 24) points; waits for readers to leave.
    void Publish(const float* points, const float* values, int n);
    // Any thread, never blocks: false when the table is empty, else the value of the nearest point
    // (the lower index wins a tie).
    bool Snap(float x, float& out) const;
    int Count() const;

private:
    float points_[2][kMaxPoints]{};
    float values_[2][kMaxPoints]{};
    std::int32_t count_[2]{};
    std::atomic<std::int32_t> active_{0};
    mutable std::atomic<std::int32_t> readers_{0};
    std::mutex writerLock_;
};

// Slots of the engine's twelve snap tables.
namespace snap_slot {
inline constexpr int kCloudSize = 0;
inline constexpr int kCloudDensity = 1;
inline constexpr int kCloudPosition = 2;
inline constexpr int kHeadPosition = 3;   // + head
inline constexpr int kHeadDivision = 6;   // + head
inline constexpr int kHeadLoopLength = 9; // + head
inline constexpr int kCount = 12;
} // namespace snap_slot
