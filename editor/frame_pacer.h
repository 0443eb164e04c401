#pragma once
// When the editor's next frame may start: drawing takes at most a fifth of the UI thread's time
// (a frame waits four times the last one's cost after it ends; with the tick and the audio thread on
// top, a view that moves by itself in silence keeps its process under a quarter of a core) and frames
// come no faster than the editor's rate, less a little for a timer that fires early, and the wait is
// bounded. UI thread.
#include <chrono>

namespace qvskia {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kIdleCostRatio = 4.0; // idle time after a frame, in frame costs
    static constexpr double kTimerToleranceSeconds = 0.004;
    // However slow a frame was (a loaded machine), the view shows life at least this often.
    static constexpr double kMaxWaitSeconds = 0.5;

    explicit FramePacer(int framesPerSecond)
        : period_(1.0 / double(framesPerSecond > 0 ? framesPerSecond : 1)) {}

    bool Due(Clock::time_point now) const { return now >= next_; }
    // A frame ran from start to end.
    void FrameDrawn(Clock::time_point start, Clock::time_point end);
    Clock::time_point Next() const { return next_; }
    double LastCostSeconds() const { return lastCost_; }

private:
    double period_;
    double lastCost_ = 0.0;
    Clock::time_point next_{};
};

} // namespace qvskia
