#pragma once
// The editor as the widget kit sees it: the widgets of the main view and the panels are made with
// this host, which forwards to the editor and keeps what only the widgets need: the wheel gestures
// that close 0.2 s after their last notch, the tuning ladder of the head pitch texts, the exciter
// chain summary and the animated modulation rings. UI thread.
#include <array>
#include <chrono>
#include <map>
#include <vector>

#include "editor/widgets/knob_face.h"
#include "editor/widgets/widget_host.h"

namespace qvskia {

class Editor;

class EditorWidgetHost final : public WidgetHost {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kWheelGestureSeconds = 0.2;

    explicit EditorWidgetHost(Editor& editor);

    const EditorBridge& Bridge() const override;
    void SetNamedValue(const char* name, double value, int slot) override;
    void SyncFromPlugin() override;
    void NoteWheelStep(int paramIndex) override;
    void ShowOverlay(int index, int arg) override;
    void ShowPopupMenu(qvg::Control& owner, qvg::PopupMenu& menu, const gfx::Rect& anchor) override;
    void ReleaseGestures() override;
    void ToggleChainDiagram() override;
    ModIndicator ModIndicatorFor(int target) const override;
    // From the editor's copy of the state's slots, read again when a change made it stale.
    std::vector<ModMenuItem> ModMenuEntries(int target) const override;
    ExcitationChainState ReadExcitationChain() const override;
    float ChromeAlpha() const override;
    double InputTime() const override;
    const std::vector<float>& TuningLadder() const override { return ladder_; }
    int DegreesPerPeriod() const override { return degreesPerPeriod_; }

    // The idle tick: ends the wheel gestures whose last notch is older than 0.2 s.
    void EndStaleWheelGestures(Clock::time_point now);
    bool WheelGestureOpen(int paramIndex) const { return wheelGestureTimes_.count(paramIndex) != 0; }
    // Re-reads the tuning ladder and its degrees per period from "tuning.pitchContext".
    void RefreshTuning();
    // One animation step of every modulation ring towards the targets' live values (0..1, NaN for
    // a target without modulation).
    void StepModIndicators(const std::array<float, kModIndicatorCount>& values, float dt);
    void ResetModIndicators() { indicators_.fill({}); }
    bool AnyModIndicatorActive() const;

private:
    Editor& editor_;
    std::map<int, Clock::time_point> wheelGestureTimes_;
    std::vector<float> ladder_;
    int degreesPerPeriod_ = 12;
    std::array<ModIndicator, kModIndicatorCount> indicators_{};
};

} // namespace qvskia
