#pragma once
// The editor's skin layer: once a drawn frame it reads the selected skin and the engine values
// through the bridge, advances its frame clock, pulls the analysis frame the skins draw from, fills
// the frame input and draws the skin. The editor owns one (its DrawVisualSkinLayer calls Draw) and
// qvskin drives one the same way. UI thread with the GL context current.
#include "skins/framework/frame_clock.h"
#include "skins/framework/note_onsets.h"
#include "skins/framework/visual_frame_input.h"
#include "skins/framework/visual_skin_state.h"

#include "bridge/editor_bridge.h"
#include "gfx/canvas.h"
#include "gfx/rect.h"

#include <functional>
#include <string>

// What the layer needs of the editor around it for one frame.
struct VisualLayerConditions {
    bool overlayOrDragOpen = false; // an overlay, a drag or a menu is active
    bool windowShowing = true;
    const DiagnosticsSnapshot* diagnostics = nullptr; // while skin 17, 39 or 48 wants live telemetry
    std::uint8_t benchByte = 0;                       // handed on to the Signal Bench
};

class VisualSkinLayer {
public:
    VisualSkinLayer();

    // Draws the selected skin into rect.
    void Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const EditorBridge& bridge,
              const VisualLayerConditions& conditions);

    // The idle tick's part: the level and the three waveforms from output-tap frames (interleaved
    // stereo, count may be 0) read over seconds.
    void ReadOutputFrames(const float* frames, int count, float seconds);

    VisualFrameInput& Input() { return input_; }
    // The record as the skins draw from it: with the clock's time now (the record's own time
    // stands still for the skins off the live frame).
    VisualFrameInput InputNow() const;
    const FrameContext& Frame() const { return frame_; }
    VisualSkinState& State() { return state_; }
    VisualPointer& Pointer() { return state_.pointer; }
    const AnalysisFrame& LastAnalysis() const { return analysis_; }
    int AnalysisPulls() const { return pulls_; }

    // Seconds on the editor's steady clock since the layer was made; tests replace it.
    std::function<double()> now;
    // Skin 48's frame built from the frame context with the editor's inputs; without it the
    // Signal Flow renderer builds its own from the frame.
    std::function<const SignalFlowFrame*(const FrameContext& frame)> signalFlowFrame;
    // Skin 17 drawn with the editor's own snapshot and history; without it the dispatcher draws
    // the bench from a fresh history each frame.
    std::function<void(gfx::Canvas* canvas, const gfx::Rect& rect, std::uint8_t benchByte)> drawSignalBench;

private:
    VisualFrameInput input_;
    FrameClock clock_;
    FrameContext frame_;
    NoteOnsetTracker onsets_;
    VisualSkinState state_;
    AnalysisView view_;
    AnalysisFrame analysis_;
    double lastFillTime_ = -1.0;
    bool filled_ = false;
    int pulls_ = 0;
};

// Smooths the level and resamples the waveforms from interleaved stereo frames; with no frames the
// waveforms decay by 0.9 and the level falls.
void UpdateVisualLevel(VisualFrameInput& input, const float* frames, int count, float seconds);

// Switches the state's skin with the GL context current: made current (and released again) when
// the calling thread's current context is not the editor's.
struct SkinGlAccess {
    std::function<bool()> isCurrent;
    std::function<void()> makeCurrent;
    std::function<void()> release;
};
void ActivateVisualSkin(VisualSkinState& state, int index, const SkinGlAccess& gl);
