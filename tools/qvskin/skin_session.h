#pragma once
// One headless run of the skins: an instrument rendering its input, the plug-in's bridge and
// telemetry hub as an open editor sees them, the editor's skin layer and a GL context to draw on.
#include "skins/framework/visual_skin_layer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvskin {

// A pointer on the visual at time seconds; touches less than kDragGap apart continue one drag.
struct Touch {
    float x = 0.5f;
    float y = 0.5f;
    double time = 0.0;
};

enum class InputKind { kSilence, kSine, kNotes, kWav };

struct SessionOptions {
    int width = 320;
    int height = 200;
    double fps = 30.0;
    InputKind input = InputKind::kNotes;
    std::string wavPath;
    std::vector<Touch> touches;
    // The skins' randomness and clock start come from this seed, so a run repeats exactly.
    std::uint64_t seed = 1;
};

class SkinSession {
public:
    // Null with error when the instrument, the input file or the GL context cannot be made.
    static std::unique_ptr<SkinSession> Create(const SessionOptions& options, std::string& error);
    ~SkinSession();

    // Selects skin as the editor does: the hidden value and the layer's state.
    void SelectSkin(int skin);
    // Draws the main scene's resonator figure over the whole view instead of a skin.
    void SelectFigure();
    // Renders one frame period of audio, applies the touches that fall in it and draws the skin;
    // returns the milliseconds the draw took on the GPU (finished).
    double RenderFrame();
    // The last frame as a PNG; an empty string on success, else a message.
    // Writes the frame, shrunk by a whole factor (1 keeps its size).
    std::string WritePng(const std::string& path, int shrink = 1);
    const VisualSkinState& State() { return layer_.State(); }
    VisualSkinLayer& Layer() { return layer_; }
    int Frames() const { return frame_; }
    // The telemetry the editor feeds skins 17, 39 and 48, filled each frame while one shows; else null.
    const DiagnosticsSnapshot* Diagnostics() const;

private:
    SkinSession() = default;
    struct Parts;
    void RenderAudio(int frames);
    // Applies the touches up to time `to` (seconds) that are not applied yet.
    void ApplyTouches(double to);
    void SetTelemetry(bool on);

    SessionOptions options_;
    std::unique_ptr<Parts> parts_;
    VisualSkinLayer layer_;
    int skin_ = 0;
    bool figure_ = false;
    int frame_ = 0;
    double audioTime_ = 0.0;
    std::size_t nextTouch_ = 0;
    bool touching_ = false;
    double lastTouchTime_ = 0.0;
};

} // namespace qvskin
