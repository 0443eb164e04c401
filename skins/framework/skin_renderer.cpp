#include "skins/framework/skin_renderer.h"

#include <cmath>

bool SkinRenderer::Render(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    const double time = frame.Time();
    if (std::isfinite(lastStepTime_) && time < lastStepTime_) {
        Reset();
        lastStepTime_ = std::numeric_limits<double>::quiet_NaN();
    }
    status_.clear();
    if (!(time == lastStepTime_)) {
        if (!Step(canvas, rect, frame)) {
            return false;
        }
        lastStepTime_ = time;
    }
    return Draw(canvas, rect, frame);
}
