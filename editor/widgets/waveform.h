#pragma once
// An overview of the capture buffer with its write position ("REC" or "FROZEN") and the three
// playback heads. In the grain and loop engines a press takes the nearest enabled head and a drag
// moves it through the message "waveform.position", inside the host gesture of its position
// parameter. UI thread.
#include <cstdint>

#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class Waveform : public qvg::Control {
public:
    static constexpr int kOverviewBars = 192;

    Waveform(WidgetHost& editor, const gfx::Rect& rect);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;

    // Where head h (0..2) stands on the waveform, in [0, 1).
    double HeadDisplayPosition(int head) const;
    void DragHead(float x);
    int ActiveHead() const { return activeHead_; }
    static int PositionParam(int head) { return 40 + 6 * head; }
    // What Draw would show now: the write line (and with it the bars) and its label, the heads.
    std::uint64_t PictureKey() const;

private:
    double Readout(int which, int arg) const;
    bool HasReadout() const;

    WidgetHost& editor_;
    int activeHead_ = -1;
};

} // namespace qvskia
