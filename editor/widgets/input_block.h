#pragma once
// The live-input block: a level meter with a peak hold and a settings glyph; a click opens the
// input panel. UI thread.
#include <cstdint>

#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

// The three slider lines of the blocks' settings glyph, at the rectangle's top right.
void DrawSettingsGlyph(gfx::Canvas& canvas, const gfx::Rect& rect);

class InputBlock : public qvg::Control {
public:
    InputBlock(WidgetHost& editor, const gfx::Rect& rect);
    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;

    // The peak hold at a time (seconds) for a level: held 1.5 s, then falling one full scale a second.
    float UpdatePeak(float level, double now);
    // The peak UpdatePeak would give, without taking it.
    float PeakAt(float level, double now) const;
    // What Draw would show now: the level and the peak mark.
    std::uint64_t PictureKey() const;
    float Peak() const { return peak_; }

private:
    WidgetHost& editor_;
    float peak_ = 0;
    double peakTime_ = 0;
    double lastDraw_ = 0;
};

} // namespace qvskia
