#pragma once
// Skin 48 "Signal Flow": a living schematic of the instrument. Stage nodes joined by wires along
// which dashes and pulses travel, every line a short additive triangle strip, glows and captions
// shaded quads. All of it adds light, so the order of drawing does not matter: each queue is drawn
// as one mesh (or a few when it outgrows its colour table). The simple layout (landscape or portrait) shows
// the exciter as a bell; the detail layout, used whenever the frame carries the exciter chain, shows the
// chain's six nodes. UI thread.
#include "skins/canvas/signal_flow_frame.h"
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"

#include "gfx/image.h"
#include "gfx/vertices.h"

#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

inline constexpr int kSignalFlowNodes = 15;
inline constexpr int kSignalFlowWires = 18;
inline constexpr int kMaxSignalFlowPulses = 140;
// The colour tables of one batched draw: distinct stroke colours, glows and captions.
inline constexpr int kSignalFlowStrokeColours = 32;
inline constexpr int kSignalFlowGlowBatch = 192;
inline constexpr int kSignalFlowTextBatch = 32;

struct SignalFlowNode {
    float x = 0, y = 0; // px from the rect's top left
    float radius = 0;
    bool present = false;
};

struct SignalFlowWire {
    std::vector<gfx::Point> points; // px, in flow order
    float length = 0;
    bool present = false;
};

struct SignalFlowLabel {
    const char* text;
    float x, y, w, h; // atlas pixels
};
inline constexpr int kSignalFlowAtlasWidth = 1024;
inline constexpr int kSignalFlowAtlasHeight = 214;
inline constexpr int kSignalFlowLabels = 45;
// The caption rows of the label atlas; rows 26 and 42 repeat "OFF".
const std::array<SignalFlowLabel, kSignalFlowLabels>& SignalFlowLabels();
// The first row with exactly this text, or null.
const SignalFlowLabel* FindSignalFlowLabel(std::string_view text);

struct SignalFlowLevels {
    float exciter = 0, resonatorA = 0, resonatorB = 0, granulator = 0, delay = 0, reverb = 0, bloom = 0,
          touch = 0, drone = 0, rawExciter = 0, impulse = 0;
    void Update(const SignalFlowFrame& frame, float dt);
};

struct SignalFlowPulse {
    int wire = 0;
    double start = 0; // s; may lie ahead
    bool bloom = false;
};

class SignalFlowRenderer;

struct SignalFlowPulses {
    std::vector<SignalFlowPulse> list; // insertion order
    std::vector<SignalFlowPulse> spare;
    double lastBloomPulse = -1e9;

    SignalFlowPulses();
    void ScheduleSimple(double time);
    void ScheduleDetail(double time, bool perVoiceChain, bool layerB);
    void ScheduleTouch(double time);
    void Advance(double time, float bloom, const SignalFlowRenderer& renderer);
    void Clear();

private:
    void Add(int wire, double start);
    void Trim();
};

struct SignalFlowColour {
    float r = 0, g = 0, b = 0, a = 1;
};

// Its points run from `first` in the renderer's point pool up to the next stroke's first.
struct SignalFlowStroke {
    std::size_t first = 0;
    float width = 1;
    SignalFlowColour colour;
};

struct SignalFlowGlow {
    float x = 0, y = 0, size = 0;
    SignalFlowColour colour;
};

struct SignalFlowText {
    const SignalFlowLabel* label = nullptr;
    float x = 0, y = 0, size = 1;
    SignalFlowColour colour;
};

// A point at a distance along a polyline (clamped to its ends).
gfx::Point PolylinePointAt(const std::vector<gfx::Point>& points, float distance);
float RootMeanSquare(const std::vector<float>& values);

class SignalFlowRenderer : public SkinRenderer {
public:
    SignalFlowRenderer();

    // Rebuilds every node and wire for a view of w x h px in the simple or detail layout.
    void LayoutSchematic(float w, float h, bool detail);
    // The whole draw of one frame; true when drawn completely.
    bool DrawFrame(gfx::Canvas* canvas, const gfx::Rect& rect, const SignalFlowFrame& frame);

    const SignalFlowNode& Node(int i) const { return nodes_[std::size_t(i)]; }
    const SignalFlowWire& Wire(int i) const { return wires_[std::size_t(i)]; }
    float Scale() const { return scale_; }
    bool Landscape() const { return landscape_; }
    const SignalFlowLevels& Levels() const { return levels_; }
    const SignalFlowPulses& Pulses() const { return pulses_; }
    float WobbleAngle() const { return wobbleAngle_; }
    std::size_t StrokeCount() const { return strokes_.size(); }
    std::span<const gfx::Point> StrokePoints(std::size_t stroke) const;
    std::size_t GlowCount() const { return glows_.size(); }
    std::size_t TextCount() const { return texts_.size(); }

    // The per-frame update of levels, wobble and pulses (skipped for a repeated frame time).
    void Update(const SignalFlowFrame& frame);
    // Fills the stroke, glow and text queues from the current state.
    void QueueScene(const SignalFlowFrame& frame);

protected:
    void Reset() override;
    bool Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame&) override { return true; }
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    void SetWirePath(int wire, std::initializer_list<gfx::Point> design, float ox, float oy);
    // Starts a stroke; its points are appended to the returned pool.
    std::vector<gfx::Point>& NewStroke(float width, SignalFlowColour colour);
    void QueueStroke(float width, SignalFlowColour colour, std::initializer_list<gfx::Point> points);
    void QueueCircle(float x, float y, float radius, float width, SignalFlowColour colour);
    void QueueRectOutline(float x, float y, float hw, float hh, float width, SignalFlowColour colour);
    void QueueGlow(float x, float y, float size, SignalFlowColour colour);
    void QueueText(std::string_view text, float x, float y, float size, SignalFlowColour colour);
    void QueueNodeLabel(int node, std::string_view text, SignalFlowColour colour, float offset);
    void QueueWireDashes(int wire, SignalFlowColour colour, float level, float phase);
    void QueuePulse(int wire, float head, SignalFlowColour colour);

    void QueueExciterBell(float t);
    void QueueTouchNode(int node, const SignalFlowFrame& frame, std::string_view caption);
    void QueueResonatorNode(int node, const std::vector<float>& tap, float level);
    void QueueGranulatorNode(const SignalFlowFrame& frame, float t);
    void QueueDelayNode(const SignalFlowFrame& frame);
    void QueueReverbNode(const SignalFlowFrame& frame, float t);
    void QueueSaturatorNode();
    void QueueOutputNode();
    void QueueExciterChain(const SignalFlowFrame& frame, float t);
    void QueueLayerNode(int node, std::string_view letter, std::string_view label, std::string_view caption,
                        SignalFlowColour c, float level, bool enabled);
    void QueueMixNode(const SignalFlowExciterInfo& info, float m, float mixA, float mixB);
    void QueueEnvelopeNode(const SignalFlowExciterInfo& info, float level, float t);
    void QueueFilterNode(const SignalFlowExciterInfo& info, float brightness, float level);

    bool EnsureAtlas(gfx::Canvas* canvas);
    // Each false when its effect is missing or refuses its colour table.
    bool DrawStrokes(gfx::Canvas* canvas);
    bool DrawGlows(gfx::Canvas* canvas);
    bool DrawTexts(gfx::Canvas* canvas);
    // The stroke colour table's slot of this colour (added when new), or -1 when the table is full.
    int StrokeColourSlot(const SignalFlowColour& colour);

    std::array<SignalFlowNode, kSignalFlowNodes> nodes_{};
    std::array<SignalFlowWire, kSignalFlowWires> wires_{};
    float scale_ = 1, viewWidth_ = 1, viewHeight_ = 1;
    bool landscape_ = true, detail_ = false;
    SignalFlowLevels levels_;
    SignalFlowPulses pulses_;
    float wobbleAngle_ = 0, wobbleVelocity_ = 0;
    double lastFrameTime_ = 0, lastOnsetTime_ = -1e9, lastUpdateTime_ = -1;
    bool updated_ = false;

    std::vector<SignalFlowStroke> strokes_;
    std::vector<gfx::Point> strokePoints_; // every stroke's points, one after another
    std::vector<SignalFlowGlow> glows_;
    std::vector<SignalFlowText> texts_;
    // The batched meshes and colour tables, refilled every frame into the same buffers.
    gfx::VertexBuilder strokeMesh_, glowMesh_, textMesh_;
    std::array<SignalFlowColour, kSignalFlowStrokeColours> strokeColours_{};
    int strokeColourCount_ = 0;
    std::array<SignalFlowColour, kSignalFlowGlowBatch> glowColours_{};
    std::array<SignalFlowColour, kSignalFlowTextBatch> textColours_{};
    SignalFlowFrame ownFrame_; // for draws without the editor's frame
    std::shared_ptr<gfx::Image> atlas_;
    std::shared_ptr<gfx::Shader> atlasShader_;
    bool atlasTried_ = false;
};

std::unique_ptr<SkinRenderer> MakeSignalFlowRenderer(const SkinMakeArgs& args);
