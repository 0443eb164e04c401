/*
 * Takes the later of frame period and rest as the next start: at 60 frames a second, a 10 ms frame
 * from 0 gives max(12.7, 10 + 40) = 50 ms.
 */
#include "editor/frame_pacer.h"

#include <algorithm>

namespace qvskia {

void FramePacer::FrameDrawn(Clock::time_point start, Clock::time_point end) {
    lastCost_ = std::max(std::chrono::duration<double>(end - start).count(), 0.0);
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    const double idle = std::min(kIdleCostRatio * lastCost_, kMaxWaitSeconds);
    next_ = std::max(start + seconds(period_ - kTimerToleranceSeconds), end + seconds(idle));
}

} // namespace qvskia
