/*
 * Draws the instrument's signal path as a glowing schematic whose wires, nodes and pulses follow
 * the measured levels. DrawFrame lays the nodes and wires out when the view or the mode changes,
 * moves the levels, pulses and bell spring on to the frame's time, queues strokes, glows and
 * captions, and then draws each queue as batched meshes of added light. The queues are rebuilt for
 * every draw, while levels, pulses and the spring live on between frames. Node and wire numbers
 * are shared by the layout tables, the wire styles and the pulse schedules, so a renumbering has
 * to touch them all.
 */
#include "skins/canvas/signal_flow_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/attribute_mesh.h"

#include "gfx/font.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"
#include "gfx/surface.h"
#include "gfx/vertices.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kCircleSegments = 48;

using C = SignalFlowColour;
constexpr C kSlate{0.192f, 0.275f, 0.373f}, kLightBlue{0.549f, 0.839f, 1.0f}, kTeal{0.22f, 0.776f, 0.776f},
    kOrange{1.0f, 0.694f, 0.306f}, kGreen{0.49f, 0.941f, 0.651f}, kLavender{0.718f, 0.612f, 1.0f},
    kSteel{0.435f, 0.659f, 0.863f}, kPale{0.91f, 0.953f, 1.0f};
constexpr std::uint32_t kBackground = 0xFF070B12; // (0.027, 0.043, 0.07)

C Alpha(C c, float a) {
    c.a = a;
    return c;
}

// Blends from the light blue at 0 to the orange at 1: red 0.549 + 0.451 = 1, green 0.839 - 0.145 =
// 0.694, blue 1 - 0.694 = 0.306.
C DelayTint(float tone) {
    const float d = std::clamp(tone, 0.0f, 1.0f);
    return {0.549f + 0.451f * d, 0.839f - 0.145f * d, 1.0f - 0.694f * d, 1.0f};
}

// A repeatable scatter value in 0..1: the same k and i give the same result in every frame, so
// grains and motes keep their places without being stored. Item 0 gives 0 for every k.
float Hash(float k, int i) {
    const float v = std::sin(k * float(i)) * 43758.547f;
    return v - std::floor(v);
}

// Levels jump up and sink slowly: at 60 frames a second a rising level closes 18 / 60 = 30 % of
// its gap in a frame, a falling one about 4 %.
constexpr float kRiseRate = 18.0f, kFallRate = 2.6f; // 1/s
constexpr float kWobbleOmega = 40.840706f;          // 13 pi rad/s
// The largest swing of the bell in radians, about 18 degrees to either side.
constexpr float kWobbleLimit = 0.32f;
constexpr float kPulseSpeed = 340.0f, kBloomPulseSpeed = 230.0f; // design units a second
// Length of a pulse's tail in design units. A pulse also stays this much longer after its head
// reaches the wire's end, 34 / 340 = 0.1 s for an ordinary one.
constexpr float kPulseTail = 34.0f;
// Atlas captions: the capitals' height of the caption face in ems, and the free band around a text.
constexpr float kAtlasCapHeightEm = 0.714f;
constexpr float kAtlasRowMargin = 3.0f;

// Centre and radius in design units; LayoutSchematic scales them to the view.
struct NodeRow {
    float x, y, r;
};
// A radius that is not positive marks a node that the layout leaves out.
constexpr NodeRow kAbsent{-1, -1, -1};
// Per node: detail (1160 x 650), simple landscape (1160 x 650), simple portrait (650 x 1160).
constexpr NodeRow kNodeTable[kSignalFlowNodes][3] = {
    {kAbsent, {180, 238, 44}, {200, 120, 44}},       {{450, 445, 18}, {180, 415, 24}, {440, 120, 24}},
    {{580, 250, 54}, {452, 168, 68}, {200, 340, 54}}, {{580, 445, 42}, {452, 352, 52}, {440, 340, 40}},
    {{748, 348, 60}, {698, 251, 80}, {325, 560, 62}}, {{880, 348, 34}, {844, 250, 40}, {325, 690, 40}},
    {{998, 348, 54}, {968, 250, 70}, {325, 840, 62}}, {{580, 565, 46}, {452, 560, 50}, {520, 950, 50}},
    {{1115, 348, 20}, {1108, 250, 20}, {325, 1010, 22}}, {{60, 250, 26}, kAbsent, kAbsent},
    {{170, 170, 28}, kAbsent, kAbsent},              {{170, 330, 28}, kAbsent, kAbsent},
    {{268, 250, 40}, kAbsent, kAbsent},              {{362, 250, 40}, kAbsent, kAbsent},
    {{462, 250, 34}, kAbsent, kAbsent},
};

constexpr const char* kFailureText = "Signal Flow shader/binding failed";

// Every stroke of a frame is one strip of a single mesh; its vertices carry p = (slot of its colour
// + 0.5, its alpha). colours: rgb a slot, not premultiplied. A stroke adds rgb x alpha^2, as a solid
// paint of colour (rgb x alpha, alpha) premultiplied by the pipeline would.
constexpr const char* kStrokeSource = R"(
uniform float4 colours[32];
float4 main(float2 p) {
    float a = p.y;
    return float4(colours[int(p.x)].rgb * a * a, a);
}
)";

// Each glow is a sprite cell (r: distance from its centre over its radius); colours: rgb and alpha
// of glow `index`, not premultiplied.
constexpr const char* kGlowDeclarations = "uniform float4 colours[192];";
constexpr const char* kGlowBody = R"(
    float4 c = colours[int(index)];
    float f = clamp(1.0 - r, 0.0, 1.0);
    float a = f * f * c.a;
    return float4(c.rgb * a * a, a);
}
)";

// p: the atlas pixel to read, moved down by kTextSlotHeight (256) x the caption's slot; colours: rgb
// and alpha of each slot, not premultiplied. The atlas's red channel is text coverage.
constexpr float kTextSlotHeight = 256.0f;
// The slot is packed into the y coordinate, so a taller atlas would make its lower rows read as
// the next slot's colour.
static_assert(kTextSlotHeight >= float(kSignalFlowAtlasHeight));
constexpr const char* kTextSource = R"(
uniform shader atlas;
uniform float4 colours[32];
float4 main(float2 p) {
    float slot = floor(p.y / 256.0);
    float4 c = colours[int(slot)];
    float a = atlas.eval(float2(p.x, p.y - 256.0 * slot)).r * c.a;
    return float4(c.rgb * a * a, a);
}
)";

// The result of the first call is kept for the life of the process. A null effect therefore stays
// null, and DrawStrokes reports failure on every frame.
const std::shared_ptr<gfx::RuntimeEffect>& GetSignalFlowStrokeEffect() {
    static const auto effect = qvskia::skin::CompileShaderEffect(kStrokeSource).effect;
    return effect;
}

const std::shared_ptr<gfx::RuntimeEffect>& GetSignalFlowGlowEffect() {
    static const auto effect = CompileSpriteCellEffect(kGlowDeclarations, kGlowBody).effect;
    return effect;
}

const std::shared_ptr<gfx::RuntimeEffect>& GetSignalFlowTextEffect() {
    static const auto effect = qvskia::skin::CompileShaderEffect(kTextSource).effect;
    return effect;
}

// Draws a batched mesh with the effect and its colour table, adding light; false when the effect
// refuses the table.
static_assert(sizeof(SignalFlowColour) == 4 * sizeof(float), "a colour table entry is one float4");
template <std::size_t N>
bool DrawAdditiveMesh(gfx::Canvas* canvas, gfx::VertexBuilder& mesh,
                      const std::shared_ptr<gfx::RuntimeEffect>& effect,
                      const std::array<SignalFlowColour, N>& colours,
                      const std::shared_ptr<gfx::Shader>& atlas = nullptr) {
    // A mesh that yields no vertices is nothing to draw, not a failure.
    const gfx::Vertices* vertices = mesh.Finish();
    if (vertices == nullptr) {
        return true;
    }
    gfx::RuntimeEffectBuilder b(effect);
    // The whole table is uploaded, including entries left over from an earlier batch; no vertex of
    // this batch refers to those.
    if (!b.SetUniform("colours", colours.data(), sizeof colours) || (atlas && !b.SetChild("atlas", atlas))) {
        return false;
    }
    gfx::Paint paint(0xFFFFFFFF);
    paint.shader = b.MakeShader();
    // Light is summed, so the picture does not depend on the order of items or on where a queue is
    // split into batches.
    paint.SetBlendMode(gfx::BlendMode::kPlus);
    paint.SetAntiAlias(false);
    canvas->DrawVertices(vertices, gfx::BlendMode::kModulate, paint);
    return true;
}

// A stroke off the map would spoil its whole batch's bounds.
bool Drawable(std::span<const gfx::Point> points, float width) {
    // DrawStrokes reads the second point to find the first direction, so a stroke needs at least
    // two.
    if (points.size() < 2 || !std::isfinite(width)) {
        return false;
    }
    return std::all_of(points.begin(), points.end(),
                       [](const gfx::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Draws the items as quads in batches of the colour table's size: `quad`(item, slot, positions,
// texture coordinates) writes an item's six vertices and returns its colour. False when the effect
// is missing or refuses its table.
template <typename Item, std::size_t N, typename WriteQuad>
bool DrawQuadBatches(gfx::Canvas* canvas, const std::vector<Item>& items, gfx::VertexBuilder& mesh,
                     const std::shared_ptr<gfx::RuntimeEffect>& effect,
                     std::array<SignalFlowColour, N>& colours, const std::shared_ptr<gfx::Shader>& atlas,
                     WriteQuad quad) {
    if (!effect) {
        return false;
    }
    // One colour entry serves one item, so the table's size limits a batch: with N = 192, 400
    // items go out as 192, 192 and 16.
    for (std::size_t first = 0; first < items.size(); first += N) {
        const std::size_t end = std::min(items.size(), first + N);
        // The mesh must be reset before its position and texture pointers are taken; the six
        // vertices of slot n start at 6 * n.
        mesh.Reset(gfx::Vertices::Mode::kTriangles, 6 * int(end - first), 0, true);
        for (std::size_t k = first; k < end; ++k) {
            const int slot = int(k - first);
            colours[std::size_t(slot)] =
                quad(items[k], slot, mesh.Positions() + 6 * slot, mesh.TexCoords() + 6 * slot);
        }
        if (!DrawAdditiveMesh(canvas, mesh, effect, colours, atlas)) {
            return false;
        }
    }
    return true;
}

// Appends count + 1 points, both ends included. Two curves laid end to end thus repeat the shared
// point, which DrawStrokes copes with by taking its direction from the side that has length.
void SampleCubicBezier(std::vector<gfx::Point>& out, gfx::Point p0, gfx::Point p1, gfx::Point p2, gfx::Point p3,
                       int count) {
    for (int i = 0; i <= count; ++i) {
        const float t = float(i) / float(count), u = 1 - t;
        out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                       u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
}

// Moves s a fraction of the way to the target. The cap of 1 on the fraction keeps a long step from
// overshooting, and a step of 0 leaves s as it was.
float Smooth(float s, float target, float dt) {
    const float k = s < target ? kRiseRate : kFallRate;
    return s + std::min(k * dt, 1.0f) * (target - s);
}

// Lifts small mixes so that they show: 0.1 gives 1 - 0.9^5.5 = 0.44 and 0.3 gives 0.86, while 0
// stays 0 and 1 stays 1.
float MixShare(float mix) {
    return 1.0f - std::pow(1.0f - std::clamp(mix, 0.0f, 1.0f), 5.5f);
}

} // namespace

// Each row holds a text and the left, top, width and height of its cell in atlas pixels.
// EnsureAtlas draws the cells and DrawTexts reads them back, so both follow this table. A new
// caption needs a row with a free cell here, or QueueText drops it. The repeated OFF names the
// same cell twice, and the search finds the first.
const std::array<SignalFlowLabel, kSignalFlowLabels>& SignalFlowLabels() {
    static const std::array<SignalFlowLabel, kSignalFlowLabels> rows = {{
        {"EXCITER", 0, 0, 107, 25},
        {"TOUCH", 111, 0, 92, 25},
        {"RESONATOR A", 207, 0, 176, 25},
        {"RESONATOR B", 387, 0, 175, 25},
        {"GRANULATOR", 566, 0, 170, 25},
        {"DELAY", 740, 0, 83, 24},
        {"REVERB", 827, 0, 99, 24},
        {"SATURATOR", 0, 29, 150, 25},
        {"OUT", 154, 29, 57, 25},
        {"MIDI \u00B7 RIBBON", 215, 29, 172, 25},
        {"STRUM ON SCREEN", 391, 29, 237, 25},
        {"PARALLEL \u00B7 TOUCH-STRUCK \u00B7 BLOOM DRONE", 0, 58, 544, 25},
        {"BLOOM BUS \u00B7 NEXT BLOCK", 548, 58, 324, 25},
        {"FROZEN", 876, 58, 101, 25},
        {"NOTES", 0, 87, 86, 25},
        {"MIDI \u00B7 AUTO", 90, 87, 147, 25},
        {"CLICK", 241, 87, 78, 25},
        {"LAYER B", 323, 87, 104, 24},
        {"PARALLEL \u00B7 CLICK-STRUCK \u00B7 BLOOM DRONE", 431, 87, 529, 25},
        {"A", 964, 87, 23, 24},
        {"B", 991, 87, 21, 24},
        {"MIX", 0, 116, 51, 24},
        {"ENVELOPE", 55, 116, 130, 25},
        {"FILTER", 189, 116, 85, 24},
        {"SHARED BUS", 278, 116, 161, 25},
        {"PER VOICE", 443, 116, 132, 25},
        {"OFF", 962, 145, 52, 25},
        {"BYPASSED", 635, 116, 132, 25},
        {"FOLLOW", 771, 116, 106, 25},
        {"LP", 881, 116, 35, 24},
        {"BP", 920, 116, 37, 24},
        {"HP", 961, 116, 39, 24},
        {"CLASSIC", 0, 145, 110, 25},
        {"MALLET", 114, 145, 101, 24},
        {"PLUCK", 219, 145, 86, 25},
        {"PARTICLES", 309, 145, 137, 25},
        {"FLOW", 450, 145, 74, 25},
        {"NOISE", 528, 145, 79, 25},
        {"EXT", 611, 145, 52, 24},
        {"MORPH", 667, 145, 93, 25},
        {"S&H", 764, 145, 56, 25},
        {"EXT/VOICE", 824, 145, 134, 28},
        {"OFF", 962, 145, 52, 25},
        {"PLECTRUM", 0, 177, 135, 25},
        {"EXT \u00B7 OPEN", 139, 177, 139, 25},
    }};
    return rows;
}

// The match is exact, down to the middle dots. The pointer goes into a static table, so the queued
// texts may hold on to it.
const SignalFlowLabel* FindSignalFlowLabel(std::string_view text) {
    for (const SignalFlowLabel& row : SignalFlowLabels()) {
        if (text == row.text) {
            return &row;
        }
    }
    return nullptr;
}

// Walks the segments and spends the distance on each in turn. On (0,0), (10,0), (10,5) a distance
// of 12 uses up the first 10 and lands 2 into the second segment, at (10,2). Negative distances
// give the first point and distances past the end give the last, which QueuePulse relies on for a
// tail that starts before the wire.
gfx::Point PolylinePointAt(const std::vector<gfx::Point>& points, float distance) {
    if (points.empty()) {
        return {0, 0};
    }
    float left = std::max(distance, 0.0f);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const gfx::Point a = points[i - 1], b = points[i];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        // A segment without length is only accepted when nothing is left to travel, and the test
        // on len then avoids dividing by zero.
        if (len >= left) {
            const float f = len > 0 ? left / len : 0.0f;
            return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
        }
        left -= len;
    }
    return points.back();
}

// The sum runs in double so that long buffers of small samples keep their precision; an empty
// buffer counts as silence.
float RootMeanSquare(const std::vector<float>& values) {
    if (values.empty()) {
        return 0.0f;
    }
    double sum = 0;
    for (float v : values) {
        sum += double(v) * double(v);
    }
    return float(std::sqrt(sum / double(values.size())));
}

// ---- levels and pulses ----

void SignalFlowLevels::Update(const SignalFlowFrame& f, float dt) {
    // Every target is capped at 1 before smoothing, which keeps the levels within 0..1 for the
    // widths and alphas derived from them. The gain of 1.5 puts full scale at an RMS of about
    // 0.67.
    const auto& taps = f.taps;
    const float exciterRms = RootMeanSquare(taps[0]);
    // The impulse of a fresh note is added here so that the exciter lights up even while its tap
    // is quiet. rawExciter leaves the impulse out, and QueueScene uses it for the shared wire when
    // the per-voice chain is in force.
    exciter = Smooth(exciter, std::min(1.0f, 1.5f * (exciterRms + impulse)), dt);
    rawExciter = Smooth(rawExciter, std::min(1.0f, 1.5f * exciterRms), dt);
    resonatorA = Smooth(resonatorA, std::min(1.0f, 1.5f * RootMeanSquare(taps[1])), dt);
    resonatorB = Smooth(resonatorB, std::min(1.0f, 1.5f * RootMeanSquare(taps[2])), dt);
    const float cloudRms = RootMeanSquare(taps[3]);
    granulator = Smooth(granulator, std::min(1.0f, 1.5f * cloudRms), dt);
    // The delay has no tap of its own, so its level is estimated from the mix and the cloud that
    // feeds it. A silent cloud still leaves 55 % of the mix share; a cloud RMS of 0.33 or more
    // brings all of it.
    delay = Smooth(delay, std::min(1.0f, MixShare(f.delayMix) * (0.55f + 0.45f * std::min(1.0f, 3 * cloudRms))), dt);
    float r = 0;
    // Without a reverb tap the RMS of the output stands in, taken from the mean of left and right.
    // Opposite channels therefore cancel here.
    if (!taps[4].empty()) {
        r = RootMeanSquare(taps[4]);
    } else if (!f.outputPairs.empty()) {
        double sum = 0;
        for (const auto& [l, rr] : f.outputPairs) {
            const double m = 0.5 * (double(l) + double(rr));
            sum += m * m;
        }
        r = float(std::sqrt(sum / double(f.outputPairs.size())));
    }
    reverb = Smooth(reverb, std::min(1.0f, MixShare(f.reverbMix) * (0.55f + 0.45f * std::min(1.0f, 2.2f * r))), dt);
    bloom = Smooth(bloom, std::min(1.0f, 3 * f.bloom), dt);
    touch = Smooth(touch, std::min(1.0f, 1.5f * f.touchForce), dt);
    // The drone belongs to the parallel mode; in the serial mode its target is 0 and it fades out.
    drone = Smooth(drone, f.parallelMode != 0 ? std::min(1.0f, 2.4f * f.bloom) : 0.0f, dt);
    // Runs after the exciter has read the impulse, so a new note counts in full in its own frame.
    // The fall is linear: an impulse of 1 is gone after a third of a second.
    impulse = std::max(0.0f, impulse - 3 * dt);
}

// Leaves room for the limit plus what one schedule adds before it trims, at most 11 pulses. Both
// lists need it because Advance swaps them.
SignalFlowPulses::SignalFlowPulses() {
    list.reserve(kMaxSignalFlowPulses + 32);
    spare.reserve(kMaxSignalFlowPulses + 32);
}

void SignalFlowPulses::Add(int wire, double start) {
    list.push_back({wire, start, false});
}

// Drops pulses from the front, where the oldest ones stand, so new notes win over old ones when
// many are played.
void SignalFlowPulses::Trim() {
    if (list.size() > std::size_t(kMaxSignalFlowPulses)) {
        list.erase(list.begin(), list.begin() + std::ptrdiff_t(list.size() - kMaxSignalFlowPulses));
    }
}

// Setting the last bloom pulse far back lets the next one start at once if the bloom is loud
// enough.
void SignalFlowPulses::Clear() {
    list.clear();
    lastBloomPulse = -1e9;
}

// Sends a note from the exciter through resonator A, granulator, delay and reverb to the output.
// The start times are fixed rather than computed from arrivals: in the simple landscape layout
// wire 0 is 236 units long, 0.69 s at 340 a second, yet wire 2 starts after 0.26 s.
void SignalFlowPulses::ScheduleSimple(double t) {
    for (const auto& [wire, delay] : {std::pair{0, 0.04}, {2, 0.26}, {4, 0.55}, {5, 0.66}, {6, 0.82}}) {
        Add(wire, t + delay);
    }
    Trim();
}

// Follows the route the note takes through the exciter chain. Per voice it runs through layer A,
// mix, envelope and filter, with layer B joining at the mix; otherwise wire 16 leads from layer A
// straight to the filter. Both routes share the wires from 17 onwards. Wire numbers 10 and up
// exist in the detail layout only.
void SignalFlowPulses::ScheduleDetail(double t, bool perVoiceChain, bool layerB) {
    Add(10, t + 0.02);
    if (perVoiceChain) {
        Add(12, t + 0.09);
        if (layerB) {
            Add(11, t + 0.02);
            Add(13, t + 0.09);
        }
        Add(14, t + 0.15);
        Add(15, t + 0.21);
    } else {
        Add(16, t + 0.09);
    }
    for (const auto& [wire, delay] : {std::pair{17, 0.27}, {2, 0.38}, {4, 0.6}, {5, 0.7}, {6, 0.84}}) {
        Add(wire, t + delay);
    }
    Trim();
}

// A touch enters at resonator B by wire 1 and joins the common path at the granulator, so
// resonator A's wires stay out of it.
void SignalFlowPulses::ScheduleTouch(double t) {
    for (const auto& [wire, delay] : {std::pair{1, 0.02}, {3, 0.22}, {4, 0.52}, {5, 0.64}, {6, 0.8}}) {
        Add(wire, t + delay);
    }
    Trim();
}

void SignalFlowPulses::Advance(double time, float b, const SignalFlowRenderer& renderer) {
    // Louder bloom sends pulses more often: a bloom of 0.3 gives one a second, 0.8 one every half
    // second. At 0.1 or below none start.
    if (b > 0.1f && time - lastBloomPulse > 0.5 / (double(b) + 0.2)) {
        list.push_back({7, time, true});
        lastBloomPulse = time;
    }
    const float s = renderer.Scale();
    // The survivors are collected in the spare list and swapped in at the end, because a pulse
    // that leaves one wire may add another while the list is being read.
    spare.clear();
    for (const SignalFlowPulse& p : list) {
        const SignalFlowWire& w = renderer.Wire(p.wire);
        // A wire that the layout lacks counts as having no length, so a pulse on it expires soon
        // after its start time.
        const float length = w.present ? w.length : 0.0f;
        const float travelled = float(time - p.start) * (p.bloom ? kBloomPulseSpeed : kPulseSpeed) * s;
        // A pulse whose start still lies ahead has a negative distance and is kept waiting.
        // QueueScene uses the same speeds, and the two must agree or pulses would vanish before or
        // linger after their drawn arrival.
        if (travelled > length + kPulseTail * s) {
            // A bloom pulse that finishes the wire into the saturator goes on along the return
            // wire 8; there it simply ends.
            if (p.bloom && p.wire == 7) {
                spare.push_back({8, time, true});
            }
            continue;
        }
        spare.push_back(p);
    }
    std::swap(list, spare);
}

// ---- the renderer ----

SignalFlowRenderer::SignalFlowRenderer() {
    for (SignalFlowWire& w : wires_) {
        w.points.reserve(8);
    }
    strokes_.reserve(2048);
    strokePoints_.reserve(8192);
    glows_.reserve(512);
    texts_.reserve(64);
    // Gives nodes, wires and scale valid values before the first frame. DrawFrame lays them out
    // again as soon as the real size or mode differs.
    LayoutSchematic(1, 1, false);
}

// Time running backwards only stops the levels and the spring (a step of 0); the pulses keep their
// start times and wait for the clock to reach them again.
void SignalFlowRenderer::Reset() {}

// Stores the path in view coordinates together with its length, which the dashes and Advance read
// instead of measuring the path again.
void SignalFlowRenderer::SetWirePath(int wire, std::initializer_list<gfx::Point> design, float ox, float oy) {
    SignalFlowWire& w = wires_[std::size_t(wire)];
    w.points.clear();
    for (const gfx::Point& p : design) {
        w.points.push_back({ox + p.x * scale_, oy + p.y * scale_});
    }
    // The length must be summed over the scaled points, since pulse distances are scaled too.
    w.length = 0;
    for (std::size_t i = 1; i < w.points.size(); ++i) {
        w.length += std::hypot(w.points[i].x - w.points[i - 1].x, w.points[i].y - w.points[i - 1].y);
    }
    w.present = true;
}

// Places the whole schematic for a view of w x h. The design keeps its proportions and is centred:
// 1160 x 650 in a 2320 x 1950 view gets a scale of min(2, 3) = 2, fills the width and leaves 325
// free above and below. Everything queued later depends on the nodes, wires and scale set here.
void SignalFlowRenderer::LayoutSchematic(float w, float h, bool detail) {
    viewWidth_ = w;
    viewHeight_ = h;
    detail_ = detail;
    // The detail layout has only a landscape table, so it stays landscape even in a tall view; a
    // square view counts as landscape as well.
    landscape_ = detail || w >= h;
    for (SignalFlowNode& n : nodes_) {
        n = {};
    }
    // Wires are cleared first because the layouts do not set the same ones, and a wire left from
    // another layout would still be drawn.
    for (SignalFlowWire& wire : wires_) {
        wire.points.clear();
        wire.length = 0;
        wire.present = false;
    }
    const float dw = landscape_ ? 1160.0f : 650.0f, dh = landscape_ ? 650.0f : 1160.0f;
    scale_ = std::min(w / dw, h / dh);
    const float ox = w / 2 - dw * scale_ / 2, oy = h / 2 - dh * scale_ / 2;
    const int table = detail ? 0 : landscape_ ? 1 : 2;
    for (int i = 0; i < kSignalFlowNodes; ++i) {
        const NodeRow& row = kNodeTable[i][table];
        if (row.r > 0) {
            nodes_[std::size_t(i)] = {ox + row.x * scale_, oy + row.y * scale_, row.r * scale_, true};
        }
    }
    const auto wire = [&](int i, std::initializer_list<gfx::Point> pts) { SetWirePath(i, pts, ox, oy); };
    if (table == 0) {
        // Wire 0 is not set here, since the exciter node it starts from is absent; wires 10 to 17
        // carry the notes instead.
        wire(1, {{468, 445}, {538, 445}});
        wire(2, {{634, 250}, {652, 250}, {652, 330}, {670, 330}});
        wire(3, {{622, 445}, {652, 445}, {652, 366}, {670, 366}});
        wire(4, {{826, 348}, {860, 348}});
        wire(5, {{900, 348}, {944, 348}});
        wire(6, {{1052, 348}, {1098, 348}});
        // The bloom path branches off the middle of wire 4, between granulator and delay, and runs
        // down to the saturator.
        wire(7, {{843, 348}, {843, 565}, {626, 565}});
        // The return path leads back to the filter node; wire 9 is the other way out of the
        // saturator, up to resonator B.
        wire(8, {{534, 565}, {414, 565}, {414, 260}, {428, 260}});
        wire(9, {{580, 519}, {580, 487}});
        wire(10, {{86, 250}, {112, 250}, {112, 170}, {142, 170}});
        wire(11, {{112, 250}, {112, 330}, {142, 330}});
        wire(12, {{198, 170}, {228, 170}, {228, 232}, {250, 232}});
        wire(13, {{198, 330}, {228, 330}, {228, 268}, {250, 268}});
        wire(14, {{286, 250}, {322, 250}});
        wire(15, {{402, 250}, {428, 250}});
        wire(16, {{198, 158}, {212, 158}, {212, 112}, {414, 112}, {414, 240}, {428, 240}});
        wire(17, {{496, 250}, {526, 250}});
    } else if (table == 1) {
        // The simple layouts set wires 0 to 9 only, and here the bloom returns to the exciter
        // bell.
        wire(0, {{214, 238}, {340, 238}, {340, 168}, {380, 168}});
        wire(1, {{198, 415}, {340, 415}, {340, 352}, {396, 352}});
        wire(2, {{524, 168}, {566, 168}, {566, 232}, {592, 232}});
        wire(3, {{508, 352}, {566, 352}, {566, 270}, {592, 270}});
        wire(4, {{778, 250}, {804, 250}});
        wire(5, {{884, 250}, {898, 250}});
        wire(6, {{1038, 250}, {1088, 250}});
        wire(7, {{800, 250}, {800, 560}, {502, 560}});
        wire(8, {{402, 560}, {146, 560}, {146, 266}});
        wire(9, {{452, 506}, {452, 408}});
    } else {
        // In portrait the signal runs from top to bottom, with both resonators meeting at the
        // granulator.
        wire(0, {{200, 168}, {200, 282}});
        wire(1, {{440, 148}, {440, 296}});
        wire(2, {{200, 398}, {200, 470}, {280, 528}});
        wire(3, {{440, 384}, {440, 470}, {370, 528}});
        wire(4, {{325, 622}, {325, 650}});
        wire(5, {{325, 730}, {325, 778}});
        wire(6, {{325, 902}, {325, 988}});
        wire(7, {{390, 600}, {560, 600}, {560, 896}});
        wire(8, {{466, 950}, {80, 950}, {80, 150}, {152, 132}});
        wire(9, {{520, 896}, {520, 436}, {468, 392}});
    }
}

void SignalFlowRenderer::Update(const SignalFlowFrame& frame) {
    // Drawing the same frame time again, as a mere repaint does, must not advance anything; an
    // onset in it would otherwise schedule its pulses twice.
    if (updated_ && frame.time == lastUpdateTime_) {
        return;
    }
    const double time = frame.time;
    // The step is held within 0..50 ms: time running back gives 0, and a long pause does not throw
    // the spring or the levels.
    const float dt = float(std::clamp(time - lastFrameTime_, 0.0, 0.05));
    lastFrameTime_ = time;
    if (frame.onset) {
        // The larger value wins, so a soft note does not cut short the flash of a loud one before
        // it.
        levels_.impulse = std::max(levels_.impulse, frame.onsetLevel);
        lastOnsetTime_ = time;
        if (frame.exciter) {
            pulses_.ScheduleDetail(time, frame.exciter->perVoiceChain, frame.exciter->layerBLabel.has_value());
        } else {
            pulses_.ScheduleSimple(time);
        }
    }
    // Detects the start of a touch by comparing the force with the smoothed level that lags behind
    // it. Once the level has passed 0.2, a held touch schedules nothing more. The test has to come
    // before the levels are updated.
    if (frame.touchForce > 0.35f && levels_.touch < 0.2f) {
        pulses_.ScheduleTouch(time);
    }
    levels_.Update(frame, dt);
    const float w = kWobbleOmega;
    // A damped spring pulls the bell upright. Its own rate is sqrt(0.02) x 40.84 = 5.8 rad/s, just
    // under one swing a second, and the 2.2 term makes it die away.
    wobbleVelocity_ += dt * (-wobbleAngle_ * w * w * 0.02f - 2.2f * wobbleVelocity_);
    // Sound shakes the bell at the faster rate of 6.5 Hz with a strength that grows with exciter
    // and bloom up to 1.4. In silence the push is 0 and the bell comes to rest.
    wobbleVelocity_ += std::sin(w * float(time)) * std::min(0.5f * levels_.bloom + 2.2f * levels_.exciter, 1.4f) * dt * 14;
    wobbleAngle_ = std::clamp(wobbleAngle_ + wobbleVelocity_ * dt, -kWobbleLimit, kWobbleLimit);
    // Uses the wire lengths and the scale, so the layout for this view must be in place before
    // Update is called.
    pulses_.Advance(time, frame.bloom, *this);
    lastUpdateTime_ = time;
    updated_ = true;
}

// ---- queues ----

std::vector<gfx::Point>& SignalFlowRenderer::NewStroke(float width, SignalFlowColour colour) {
    // A stroke records only where its points begin in the shared pool; it ends where the next
    // stroke begins. All points of a stroke must therefore be added before another one is opened.
    strokes_.push_back({strokePoints_.size(), width, colour});
    return strokePoints_;
}

std::span<const gfx::Point> SignalFlowRenderer::StrokePoints(std::size_t stroke) const {
    const std::size_t first = strokes_[stroke].first;
    // The last stroke has no successor and runs to the end of the pool.
    const std::size_t end = stroke + 1 < strokes_.size() ? strokes_[stroke + 1].first : strokePoints_.size();
    return {strokePoints_.data() + first, end - first};
}

void SignalFlowRenderer::QueueStroke(float width, SignalFlowColour colour, std::initializer_list<gfx::Point> points) {
    if (points.size() < 2) {
        return;
    }
    auto& pool = NewStroke(width, colour);
    pool.insert(pool.end(), points);
}

// The last point repeats the first, so 48 segments take 49 points and the ring closes.
void SignalFlowRenderer::QueueCircle(float x, float y, float radius, float width, SignalFlowColour colour) {
    auto& pts = NewStroke(width, colour);
    for (int i = 0; i <= kCircleSegments; ++i) {
        const float a = 2 * kPi * float(i) / float(kCircleSegments);
        pts.push_back({x + radius * std::cos(a), y + radius * std::sin(a)});
    }
}

// The path goes one edge past its start. The top left corner then has a neighbour on both sides
// when it is passed again, and gets a joined bend like the other corners.
void SignalFlowRenderer::QueueRectOutline(float x, float y, float hw, float hh, float width, SignalFlowColour colour) {
    QueueStroke(width, colour,
                {{x - hw, y - hh}, {x + hw, y - hh}, {x + hw, y + hh}, {x - hw, y + hh}, {x - hw, y - hh},
                 {x + hw, y - hh}});
}

void SignalFlowRenderer::QueueGlow(float x, float y, float size, SignalFlowColour colour) {
    // A glow of no size draws nothing; one off the map would spoil its whole batch's bounds.
    if (size > 0 && std::isfinite(x) && std::isfinite(y) && std::isfinite(size)) {
        glows_.push_back({x, y, size, colour});
    }
}

// x and y are the caption's centre, and size is the factor from atlas pixels to view pixels: the
// 83 x 24 cell of DELAY at 0.55 becomes about 46 x 13. A text without a row is dropped silently.
void SignalFlowRenderer::QueueText(std::string_view text, float x, float y, float size, SignalFlowColour colour) {
    if (const SignalFlowLabel* label = FindSignalFlowLabel(text)) {
        texts_.push_back({label, x, y, size, colour});
    }
}

// The offset is in design units below the node's rim: for node 2 in simple landscape, 168 + 68 +
// 22 puts the caption's centre at 258. Absent nodes are skipped, so callers need not check.
void SignalFlowRenderer::QueueNodeLabel(int node, std::string_view text, SignalFlowColour colour, float offset) {
    const SignalFlowNode& n = Node(node);
    if (n.present) {
        QueueText(text, n.x, n.y + n.radius + offset * scale_, 0.55f * scale_, colour);
    }
}

// Lays dashes of 7 units in steps of 16 along the wire and shifts them by the phase, which makes
// them flow. Level 0 still gives an alpha of 0.28 and a width of 1.5, so idle wires stay visible;
// level 1 gives 0.78 and 2.7.
void SignalFlowRenderer::QueueWireDashes(int wire, SignalFlowColour colour, float level, float phase) {
    const SignalFlowWire& w = Wire(wire);
    const float s = scale_;
    colour.a = 0.5f * level + 0.28f;
    const float width = (1.2f * level + 1.5f) * s, dash = 7 * s, period = 16 * s;
    // A step that is zero or not a number would keep the loop below from ending.
    if (!(period > 0)) {
        return;
    }
    // Starts one step before the wire so that a dash sliding in is drawn in part. With a phase of
    // 20 units the first dash covers -12 to -5 and is skipped, the next covers 4 to 11.
    for (float g = std::fmod(phase, period) - period; g < w.length; g += period) {
        const float a = std::max(g, 0.0f), b = std::min(g + dash, w.length);
        if (a < b) {
            const int n = std::max(1, int((b - a) / (4 * s)));
            auto& pts = NewStroke(width, colour);
            for (int i = 0; i <= n; ++i) {
                pts.push_back(PolylinePointAt(w.points, a + float(i) * (b - a) / float(n)));
            }
        }
    }
}

// Draws the tail as short pieces of up to 4 units, each wider and brighter than the one behind it.
// The last piece, 32 units into the tail, has u = 0.94, a width of 3.1 and an alpha of 0.81.
void SignalFlowRenderer::QueuePulse(int wire, float head, SignalFlowColour colour) {
    const SignalFlowWire& w = Wire(wire);
    const float s = scale_, tail = kPulseTail * s, step = 4 * s;
    // As with the dashes, a step of zero would never reach the head.
    if (!(step > 0)) {
        return;
    }
    float c = head - tail;
    // A tail reaching back before the wire's start is pinned to the first point, where its pieces
    // have no length and cover no area.
    gfx::Point prev = PolylinePointAt(w.points, c);
    while (c < head) {
        const float e = std::min(head, c + step);
        const float u = (c - (head - tail)) / tail;
        const gfx::Point p = PolylinePointAt(w.points, e);
        QueueStroke((2.1f * u + 1.1f) * s, Alpha(colour, 0.85f * u * u + 0.06f), {prev, p});
        prev = p;
        c = e;
    }
}

// Rebuilds all queues from the frame and the current levels, and changes neither levels nor
// pulses. Update has to run first for the same frame. Wires and pulses are queued before the node
// glyphs, and captions go into a queue of their own.
void SignalFlowRenderer::QueueScene(const SignalFlowFrame& frame) {
    // Strokes and their point pool must be cleared together, because each stroke holds an index
    // into the pool.
    strokes_.clear();
    strokePoints_.clear();
    glows_.clear();
    texts_.clear();
    const float s = scale_, t = float(frame.time);
    const SignalFlowLevels& L = levels_;
    const bool parallel = frame.parallelMode != 0;
    // Wires whose style is not set are not drawn, which covers the chain's wires when there is no
    // exciter record.
    struct Style {
        bool set = false;
        C colour;
        float level = 0;
    };
    std::array<Style, kSignalFlowWires> styles{};
    styles[0] = {true, kGreen, L.exciter};
    styles[1] = {true, kLightBlue, L.touch};
    styles[2] = {true, kTeal, L.resonatorA};
    styles[3] = {true, kTeal, L.resonatorB};
    styles[4] = {true, kLavender, L.granulator};
    styles[5] = {true, DelayTint(frame.delayTone), L.delay};
    styles[6] = {true, kSteel, L.reverb};
    styles[7] = {true, kOrange, L.bloom};
    // The bloom leaves the saturator on one of two wires: in parallel mode wire 9 to resonator B
    // is lit fully and wire 8 only faintly, otherwise the other way round.
    styles[8] = {true, kOrange, parallel ? L.bloom * 0.2f : L.bloom};
    styles[9] = {true, kOrange, parallel ? L.bloom : L.bloom * 0.15f};
    if (detail_ && frame.exciter) {
        const SignalFlowExciterInfo& x = *frame.exciter;
        const bool b = x.layerBLabel.has_value(), on = x.perVoiceChain;
        const float m = std::clamp(x.mix, 0.0f, 1.0f);
        // A crossfade with constant power: a mix of 0.5 gives both layers 0.707, and the squares
        // add up to 1. Without a layer B the mix is ignored and A gets everything.
        const float mixA = b ? std::cos(m * kPi / 2) : 1.0f, mixB = b ? std::sin(m * kPi / 2) : 0.0f;
        const float I = L.impulse;
        styles[10] = {true, kGreen, I};
        styles[11] = {true, b ? kLightBlue : kSlate, b ? I : 0.0f};
        styles[12] = {true, on ? kGreen : kSlate, on ? mixA * I : 0.0f};
        styles[13] = {true, b ? kLightBlue : kSlate, b ? mixB * I : 0.0f};
        styles[14] = {true, on ? kGreen : kSlate, on ? I : 0.0f};
        styles[15] = {true, on ? kGreen : kSlate, on ? I : 0.0f};
        // Wire 16 is the shared route past mix and envelope. It is green while that route is in
        // use and slate when the chain runs per voice.
        styles[16] = {true, on ? kSlate : kGreen, on ? L.rawExciter : L.exciter};
        styles[17] = {true, x.filterBypassed ? kGreen : kOrange, L.exciter};
    }
    for (int i = 0; i < kSignalFlowWires; ++i) {
        const Style& st = styles[std::size_t(i)];
        if (Wire(i).present && st.set) {
            // The bloom wires 7 to 9 flow at 0.7 of the speed, about 32 design units a second
            // instead of 46.
            const float speed = i >= 7 && i <= 9 ? 0.7f : 1.0f;
            QueueWireDashes(i, st.colour, st.level, t * 46 * s * speed);
        }
    }
    for (const SignalFlowPulse& p : pulses_.list) {
        const SignalFlowWire& w = Wire(p.wire);
        if (!w.present) {
            continue;
        }
        // Must match the distance that Advance computes, since Advance decides when the pulse is
        // removed.
        const float travelled = float(frame.time - p.start) * (p.bloom ? kBloomPulseSpeed : kPulseSpeed) * s;
        // Pulses scheduled for later are already in the list and are passed over until their start
        // time.
        if (travelled > 0) {
            QueuePulse(p.wire, std::min(w.length, travelled), p.bloom ? kOrange : kLightBlue);
        }
    }

    if (detail_ && frame.exciter) {
        QueueExciterChain(frame, t);
    } else if (Node(0).present) {
        QueueExciterBell(t);
    }
    if (Node(1).present) {
        QueueTouchNode(1, frame, detail_ ? "CLICK" : "STRUM ON SCREEN");
    }
    if (Node(2).present) {
        QueueResonatorNode(2, frame.taps[1], L.resonatorA);
    }
    if (Node(3).present) {
        // The bloom drone sounds in resonator B, so its rings show at least 0.9 of the drone level
        // even when the tap is quiet.
        QueueResonatorNode(3, frame.taps[2], std::max(0.9f * L.drone, L.resonatorB));
        if (L.drone > 0.02f) {
            QueueGlow(Node(3).x, Node(3).y, 1.9f * Node(3).radius, Alpha(kOrange, 0.22f * L.drone));
        }
    }
    if (Node(4).present) {
        QueueGranulatorNode(frame, t);
    }
    if (Node(5).present) {
        QueueDelayNode(frame);
    }
    if (Node(6).present) {
        QueueReverbNode(frame, t);
    }
    if (Node(7).present) {
        QueueSaturatorNode();
    }
    if (Node(8).present) {
        QueueOutputNode();
    }

    if (!detail_) {
        // The bell sits in a simple layout only, so its caption is left to this branch.
        QueueNodeLabel(0, "EXCITER", kGreen, 22);
        if (Node(1).present) {
            QueueText("TOUCH", Node(1).x, Node(1).y + Node(1).radius + 20 * s, 0.55f * s, kLightBlue);
        }
        QueueNodeLabel(3, "PARALLEL \u00B7 TOUCH-STRUCK \u00B7 BLOOM DRONE", Alpha(kPale, 0.45f), 40);
    } else {
        QueueNodeLabel(3, "LAYER B", kTeal, 22);
        QueueNodeLabel(3, "PARALLEL \u00B7 CLICK-STRUCK \u00B7 BLOOM DRONE", Alpha(kPale, 0.45f), 40);
    }
    QueueNodeLabel(2, "RESONATOR A", kTeal, 22);
    QueueNodeLabel(4, "GRANULATOR", kLavender, 22);
    QueueNodeLabel(5, "DELAY", DelayTint(frame.delayTone), 22);
    QueueNodeLabel(6, "REVERB", kSteel, 22);
    QueueNodeLabel(7, "SATURATOR", kOrange, 22);
    QueueNodeLabel(8, "OUT", kPale, 18);
}

// ---- stage glyphs ----

void SignalFlowRenderer::QueueExciterBell(float) {
    const SignalFlowNode& n = Node(0);
    // The glyph is drawn for a radius of 44, the radius the exciter has in both simple tables.
    const float s = scale_, L = levels_.exciter, a = 0.45f * L + 0.55f, b = n.radius / 44;
    const float px = n.x, py = n.y - 26 * b, q = wobbleAngle_, cq = std::cos(q), sq = std::sin(q);
    // Turns the bell's own coordinates by the swing angle about a pivot 26 units above the node's
    // centre, then scales and places them. Everything that has to swing with the bell goes through
    // it.
    const auto map = [&](float u, float v) {
        return gfx::Point{px + b * (u * cq - v * sq), py + b * (u * sq + v * cq)};
    };
    const gfx::Point crown = map(0, -8);
    QueueCircle(crown.x, crown.y, 5 * b, 1.6f * s, Alpha(kGreen, a));
    auto& pts = NewStroke(2 * s, Alpha(kGreen, a));
    SampleCubicBezier(pts, map(-26, 46), map(-24, 18), map(-14, 4), map(0, -3), 12);
    SampleCubicBezier(pts, map(0, -3), map(14, 4), map(24, 18), map(26, 46), 12);
    // Runs along the lower lip and back to the first point of the left flank, which closes the
    // outline.
    for (const gfx::Point p : {map(28, 52), map(26, 54), map(-26, 54), map(-28, 52), map(-26, 46)}) {
        pts.push_back(p);
    }
    // The clapper swings further than the body: at 0.1 rad a point at (0, 60) moves about 6 units
    // to the left, the clapper about 9.
    const gfx::Point clapper = map(-30 * q, 60);
    QueueGlow(clapper.x, clapper.y, 9 * b, Alpha(kGreen, 0.35f + 0.65f * std::min(3 * L, 1.0f)));
    QueueGlow(n.x, n.y, 3.2f * n.radius, Alpha(kGreen, 0.2f * L));
    QueueText("MIDI \u00B7 RIBBON", n.x, n.y + n.radius + 34 * s, 0.4f * s, Alpha(kPale, 0.5f));
}

void SignalFlowRenderer::QueueTouchNode(int node, const SignalFlowFrame& frame, std::string_view caption) {
    const SignalFlowNode& n = Node(node);
    const float s = scale_, T = levels_.touch, F = frame.touchForce;
    QueueCircle(n.x, n.y, 8 * s, 1.6f * s, Alpha(kLightBlue, 0.45f * T + 0.55f));
    QueueGlow(n.x, n.y, 6 * s, Alpha(kLightBlue, 0.65f * T + 0.35f));
    // This ring follows the force directly, without smoothing, and tightens as the press grows:
    // its radius is 53 units at a force of 0.02 and 8, the size of the inner circle, at 1.
    if (F > 0.02f) {
        QueueCircle(n.x, n.y, ((1 - F) * 46 + 8) * s, 1.2f * s, Alpha(kLightBlue, 0.7f * F));
    }
    QueueGlow(n.x, n.y, 4 * n.radius, Alpha(kLightBlue, 0.18f * T));
    QueueText(caption, n.x, n.y + n.radius + 32 * s, 0.4f * s, Alpha(kPale, 0.5f));
}

// Bends a circle by the tap's samples, starting at the top and going once round, over a plain ring
// at rest size. The level only drives the outer rings and the glow.
void SignalFlowRenderer::QueueResonatorNode(int node, const std::vector<float>& tap, float level) {
    const SignalFlowNode& n = Node(node);
    const float s = scale_, r = n.radius;
    QueueCircle(n.x, n.y, r, s, Alpha(kSlate, 0.5f));
    // At least eight steps are used, so an empty tap still draws a closed figure.
    const int count = std::max(8, int(tap.size()));
    auto& pts = NewStroke(1.6f * s, Alpha(kTeal, 0.9f));
    for (int i = 0; i <= count; ++i) {
        // The index wraps at the last step, back to the first sample when the tap has at least
        // eight, which closes the loop.
        const float v = tap.empty() ? 0.0f : 0.95f * tap[std::size_t(i) % tap.size()];
        const float f = 2 * kPi * float(i) / float(count) - kPi / 2;
        // The clamp keeps the outline between 0.46 and 1.54 of the radius however loud the tap is.
        const float rad = (1 + 0.6f * std::clamp(v, -0.9f, 0.9f)) * r;
        pts.push_back({n.x + rad * std::cos(f), n.y + rad * std::sin(f)});
    }
    for (int k = 1; k <= 2; ++k) {
        // The nearer ring gets 0.32 of the level and the farther one 0.14, so with growing level
        // the second appears later, at about 0.14 instead of 0.06.
        const float a = (0.5f - 0.18f * float(k)) * level;
        if (a > 0.02f) {
            QueueCircle(n.x, n.y, (1 + 0.22f * float(k)) * r, s, Alpha(kTeal, a));
        }
    }
    QueueGlow(n.x, n.y, 3 * r, Alpha(kTeal, 0.15f * level));
}

void SignalFlowRenderer::QueueGranulatorNode(const SignalFlowFrame& frame, float t) {
    const SignalFlowNode& n = Node(4);
    // A and B are the half width and half height of the cloud; grains, waveform and heads are all
    // placed by them.
    const float s = scale_, r = n.radius, L = levels_.granulator, A = 1.3f * r, B = 0.82f * r;
    struct Arc {
        float cx, cy, rr, from, to;
    };
    // Each arc gives its centre as fractions of A and B, its radius as a fraction of the node's
    // radius, and its angles in multiples of pi. Their order matters, because they are joined into
    // a single stroke.
    constexpr Arc kArcs[5] = {{-0.6f, 0.35f, 0.48f, 0.45f, 1.42f},
                              {-0.24f, -0.42f, 0.48f, 1.05f, 1.9f},
                              {0.16f, -0.55f, 0.42f, 1.2f, 1.98f},
                              {0.55f, -0.15f, 0.45f, 1.45f, 2.5f},
                              {0.3f, 0.5f, 0.38f, 0.05f, 0.7f}};
    auto& pts = NewStroke(1.6f * s, Alpha(kLavender, 0.45f * L + 0.55f));
    // The start of the outline is kept as an index, since the pool may move in memory while points
    // are added.
    const std::size_t outline = pts.size();
    for (const Arc& arc : kArcs) {
        for (int k = 0; k <= 10; ++k) {
            const float ang = kPi * (arc.from + (arc.to - arc.from) * float(k) / 10.0f);
            pts.push_back({n.x + A * arc.cx + arc.rr * r * std::cos(ang), n.y + B * arc.cy + arc.rr * r * std::sin(ang)});
        }
    }
    const gfx::Point start = pts[outline];
    pts.push_back(start);
    // Freezing sets the grains' clock to 0, so they stand still at their time-zero places; the
    // waveform and the heads keep following the frame.
    const float tg = frame.frozen ? 0.0f : t;
    // Densities from 0 to 1 give 6 to 28 grains; 0.6 gives int(19.2) = 19.
    const int grains = int(frame.density * 22 + 6);
    for (int i = 0; i < grains; ++i) {
        // Grains drift to the right at one of three speeds, chosen by i % 3, and wrap round at the
        // cloud's edge. The slowest takes about 59 s to cross.
        const float gx = n.x - A + 2 * A * std::fmod(Hash(12.9898f, i) + 0.017f * tg * float(i % 3 + 1), 1.0f);
        const float gy = n.y - B + 2 * B * Hash(78.233f, i) + 4 * s * std::sin(1.3f * tg + float(i));
        QueueGlow(gx, gy, 3.2f * s,
                  Alpha(kLavender, 0.5f * L * (0.4f + 0.6f * std::fabs(std::sin(2 * tg + 1.7f * float(i)))) + 0.25f));
    }
    const auto& cloud = frame.taps[3];
    // Two samples are needed because the spacing divides by the count less one.
    if (cloud.size() >= 2) {
        auto& wave = NewStroke(1.6f * s, Alpha(kLavender, 0.9f));
        const float last = float(cloud.size() - 1);
        for (std::size_t i = 0; i < cloud.size(); ++i) {
            wave.push_back({n.x - 0.85f * A + 1.7f * A * float(i) / last,
                            n.y + 8 * s - 40 * s * std::clamp(0.75f * cloud[i], -1.4f, 1.4f)});
        }
    }
    for (const SignalFlowHead& h : frame.heads) {
        if (h.active != 0) {
            // Heads use the same horizontal span as the waveform, so each one sits above the place
            // it stands for.
            QueueGlow(n.x - 0.85f * A + 1.7f * A * h.position, n.y - 46 * s, 5 * s, Alpha(kLavender, 0.5f + 0.5f * L));
        }
    }
    if (frame.frozen) {
        QueueText("FROZEN", n.x, n.y + r + 40 * s, 0.4f * s, kLightBlue);
    }
    QueueGlow(n.x, n.y, 3.4f * r, Alpha(kLavender, 0.18f * L));
}

void SignalFlowRenderer::QueueDelayNode(const SignalFlowFrame& frame) {
    const SignalFlowNode& n = Node(5);
    const float s = scale_, r = n.radius, L = levels_.delay;
    const C tint = DelayTint(frame.delayTone);
    // The distance between echoes grows with the delay time from 14 to 60 units; 0.5 gives 37. The
    // feedback is clamped so that the echoes cannot grow.
    const float D = (frame.delayTime * 46 + 14) * s, f = std::clamp(frame.delayFeedback, 0.0f, 1.0f);
    QueueCircle(n.x, n.y, 0.6f * r, s, Alpha(kSlate, 0.35f));
    // Echoes trail off in the direction the signal flows, to the right in landscape and downwards
    // in portrait.
    const float fx = landscape_ ? 1.0f : 0.0f, fy = landscape_ ? 0.0f : 1.0f;
    for (int i = 0; i < 5; ++i) {
        // Each echo is the feedback times the one before: 0.5 at a level of 0.8 gives 0.8, 0.4,
        // 0.2, 0.1 and 0.05. With no feedback the first still shows, because the power of 0 is 1.
        const float level = std::pow(f, float(i)) * L;
        if (level <= 0.02f) {
            continue;
        }
        float x = n.x + fx * float(i + 1) * D, y = n.y + fy * float(i + 1) * D;
        if (frame.pingPong) {
            // Ping-pong moves the echoes 11 units to alternate sides, at right angles to the
            // direction of flow.
            const float side = (i % 2 == 0 ? 11.0f : -11.0f) * s;
            x += -fy * side;
            y += fx * side;
        }
        QueueGlow(x, y, std::max((7 - 0.8f * float(i)) * s, 2 * s), Alpha(tint, level));
    }
    QueueGlow(n.x, n.y, 3 * r, Alpha(tint, 0.26f * L));
}

void SignalFlowRenderer::QueueReverbNode(const SignalFlowFrame& frame, float t) {
    const SignalFlowNode& n = Node(6);
    const float s = scale_, r = n.radius, L = levels_.reverb;
    auto& pts = NewStroke(s, Alpha(kSlate, 0.35f));
    for (int i = 0; i <= kCircleSegments; ++i) {
        const float a = 2 * kPi * float(i) / float(kCircleSegments);
        pts.push_back({n.x + r * std::cos(a), n.y + 0.76f * r * std::sin(a)});
    }
    // With a tap of its own the reverb counts in full. Otherwise its level was estimated from the
    // output, so the number of motes is also weighted by the mix: 0.3 gives 0.535.
    const float m = !frame.taps[4].empty() ? 1.0f : frame.reverbMix * 0.95f + 0.25f;
    // Up to 130 motes, reached once level times weight is 0.5; 0.25 gives 65.
    const int motes = int(std::min(2 * L * m, 1.0f) * 130);
    for (int i = 0; i < motes; ++i) {
        const float h1 = Hash(12.9898f, i), h2 = Hash(78.233f, i), h3 = Hash(39.425f, i);
        // The square root spreads the motes evenly over the area instead of crowding them at the
        // centre, and w lets each one breathe in and out by 6 %.
        const float w = 1 + 0.06f * std::sin(0.9f * float(i) + 0.6f * t), rad = std::sqrt(h2);
        QueueGlow(n.x + w * rad * std::cos(2 * kPi * h1) * r, n.y + w * rad * std::sin(2 * kPi * h1) * 0.76f * r,
                  (5 * L + 3 * h3 + 4) * s,
                  Alpha(kSteel, (0.35f + 0.65f * std::fabs(std::sin(float(i) + t * (h3 + 0.8f)))) * (0.6f * L + 0.3f)));
    }
}

void SignalFlowRenderer::QueueSaturatorNode() {
    const SignalFlowNode& n = Node(7);
    // The curve is a saturation shape whose slope grows fourfold, from d = 1 at rest to d = 4 at
    // full bloom, so it turns from a soft bend into a near step.
    const float s = scale_, r = n.radius, L = levels_.bloom, d = 3 * L + 1;
    auto& pts = NewStroke(1.8f * s, Alpha(kOrange, 0.65f * L + 0.3f));
    for (int c = 0; c <= 40; ++c) {
        pts.push_back({n.x - 46 * s + 2.3f * s * float(c),
                       n.y + 8 * s - 15 * s * std::tanh(4 * d * (float(c) / 40 - 0.5f))});
    }
    QueueGlow(n.x, n.y, 3 * r, Alpha(kOrange, 0.16f * L));
    QueueText("BLOOM BUS \u00B7 NEXT BLOCK", n.x, n.y + r + 38 * s, 0.4f * s, Alpha(kOrange, 0.5f * L + 0.3f));
}

void SignalFlowRenderer::QueueOutputNode() {
    const SignalFlowNode& n = Node(8);
    // The output has no level of its own and uses that of the reverb, the stage wired into it.
    const float s = scale_, L = levels_.reverb, x = n.x, y = n.y;
    QueueStroke(1.6f * s, Alpha(kPale, 0.5f * L + 0.5f),
                {{x - 14 * s, y - 6 * s},
                 {x - 6 * s, y - 6 * s},
                 {x + 2 * s, y - 13 * s},
                 {x + 2 * s, y + 13 * s},
                 {x - 6 * s, y + 6 * s},
                 {x - 14 * s, y + 6 * s},
                 {x - 14 * s, y - 6 * s}});
    for (int k = 0; k <= 2; ++k) {
        // The three arcs light up one after another, each over a third of the range: a level of
        // 0.5 gives the first 0.85, the second 0.43 and the third nothing.
        const float a = 0.85f * std::clamp(3 * L - float(k), 0.0f, 1.0f);
        if (a <= 0.02f) {
            continue;
        }
        auto& pts = NewStroke(1.4f * s, Alpha(kPale, a));
        for (int j = 0; j <= 12; ++j) {
            const float f = 1.8f * float(j) / 12 - 0.9f;
            pts.push_back({x + 4 * s + std::cos(f) * (6 * float(k) + 8) * s, y + std::sin(f) * (6 * float(k) + 8) * s});
        }
    }
}

// ---- exciter chain glyphs ----

void SignalFlowRenderer::QueueExciterChain(const SignalFlowFrame& frame, float t) {
    // The record is read without a check here; QueueScene calls this only when it is present.
    const SignalFlowExciterInfo& x = *frame.exciter;
    const float s = scale_, I = levels_.impulse, m = std::clamp(x.mix, 0.0f, 1.0f);
    const bool b = x.layerBLabel.has_value();
    const float mixA = b ? std::cos(m * kPi / 2) : 1.0f, mixB = b ? std::sin(m * kPi / 2) : 0.0f;
    // On the per-voice route the layers flash with the note's impulse, shared out by the mix. On
    // the shared bus layer A shows the smoothed exciter level instead, and layer B stays dark.
    const float levelA = x.perVoiceChain ? mixA * I : levels_.exciter;
    const float levelB = x.perVoiceChain ? mixB * I : 0.0f;
    if (Node(9).present) {
        const SignalFlowNode& n = Node(9);
        QueueCircle(n.x, n.y, n.radius, 1.6f * s, Alpha(kGreen, 0.45f * I + 0.55f));
        for (int i = 0; i < 4; ++i) {
            const float bx = n.x + (float(i) - 1.5f) * 8 * s;
            QueueStroke(3 * s, Alpha(kGreen, 0.65f * I + 0.35f), {{bx, n.y - 10 * s}, {bx, n.y + 10 * s}});
        }
        QueueGlow(n.x, n.y, 3.2f * n.radius, Alpha(kGreen, 0.2f * I));
        QueueText("NOTES", n.x, n.y + n.radius + 20 * s, 0.55f * s, kGreen);
        QueueText("MIDI \u00B7 AUTO", n.x, n.y + n.radius + 38 * s, 0.4f * s, Alpha(kPale, 0.45f));
    }
    QueueLayerNode(10, "A", x.layerALabel, x.perVoiceChain ? "PER VOICE" : "SHARED BUS", kGreen, levelA, true);
    // Layer B is drawn even when it is off, greyed and labelled OFF, so the chain keeps its shape.
    QueueLayerNode(11, "B", b ? *x.layerBLabel : "OFF", {}, kLightBlue, levelB, b);
    if (Node(12).present) {
        QueueMixNode(x, m, mixA, mixB);
    }
    if (Node(13).present) {
        QueueEnvelopeNode(x, x.perVoiceChain ? I : 0.0f, t);
    }
    if (Node(14).present) {
        QueueFilterNode(x, frame.brightness, levels_.exciter);
    }
}

// Draws one layer box with its letter, kind and optional caption. Each text that ExciterKindLabel
// and ModeCaption return has an atlas row; a new kind needs one too, or its box would show no
// name. A disabled box ignores the colour it was given.
void SignalFlowRenderer::QueueLayerNode(int node, std::string_view letter, std::string_view label,
                                        std::string_view caption, SignalFlowColour c, float a, bool enabled) {
    const SignalFlowNode& n = Node(node);
    if (!n.present) {
        return;
    }
    const float s = scale_, r = n.radius;
    if (!enabled) {
        c = kSlate;
    }
    QueueRectOutline(n.x, n.y, r, r, enabled ? 1.8f * s : 1.2f * s, Alpha(c, enabled ? 0.45f * a + 0.55f : 0.55f));
    QueueText(letter, n.x, n.y, 0.8f * s, Alpha(c, enabled ? 0.4f * a + 0.6f : 0.8f));
    if (enabled) {
        QueueGlow(n.x, n.y, 3 * r, Alpha(c, 0.22f * a));
    }
    QueueText(label, n.x, n.y + r + 16 * s, 0.45f * s, c);
    if (!caption.empty()) {
        QueueText(caption, n.x, n.y + r + 32 * s, 0.36f * s, Alpha(kPale, 0.45f));
    }
}

void SignalFlowRenderer::QueueMixNode(const SignalFlowExciterInfo& info, float m, float mixA, float mixB) {
    const SignalFlowNode& n = Node(12);
    const float s = scale_, r = n.radius;
    const bool on = info.layerBLabel.has_value();
    QueueRectOutline(n.x, n.y, 18 * s, r, 1.2f * s, on ? Alpha(kPale, 0.6f) : kSlate);
    const float top = n.y - r + 8 * s, bottom = n.y + r - 8 * s;
    QueueGlow(n.x, top, 7 * s, Alpha(on ? kGreen : kSlate, 0.7f * mixA + 0.3f));
    QueueGlow(n.x, bottom, 7 * s, Alpha(on ? kLightBlue : kSlate, 0.7f * mixB + 0.3f));
    QueueStroke(s, Alpha(kSlate, 0.8f), {{n.x, top}, {n.x, bottom}});
    // The bar slides from layer A at the top to layer B at the bottom: with a radius of 40 units
    // the travel runs from -32 to 32, and a mix of 0.25 puts the bar at -16. Without layer B it
    // rests at the top.
    const float yb = on ? top + (bottom - top) * m : top;
    QueueStroke(4 * s, on ? kPale : kSlate, {{n.x - 12 * s, yb}, {n.x + 12 * s, yb}});
    QueueText("MIX", n.x, n.y + r + 16 * s, 0.45f * s, on ? kPale : kSlate);
}

void SignalFlowRenderer::QueueEnvelopeNode(const SignalFlowExciterInfo& info, float e, float t) {
    const SignalFlowNode& n = Node(13);
    const float s = scale_;
    const bool on = info.perVoiceChainCopy;
    const C c = on ? kGreen : kSlate;
    QueueRectOutline(n.x, n.y, 40 * s, 30 * s, 1.2f * s, Alpha(c, on ? 0.5f : 0.8f));
    // Turns seconds into a drawing width. The square root keeps short times readable beside long
    // ones: 0.1 s weighs 0.22, 2 s or more weigh 1, and nothing goes below 0.04.
    const auto weight = [](float v) { return std::clamp(std::sqrt(std::max(v, 0.0f) * 0.5f), 0.04f, 1.0f); };
    const float wd = info.delay > 0 ? weight(info.delay) : 0.0f, wa = weight(info.attack), wdc = weight(info.decay),
                wr = weight(info.release), ws = 0.35f;
    // Dividing by the sum W makes the stages fill the 68 units whatever the times are. The default
    // record gives W = 0.684, so its decay takes 68 x 0.224 / 0.684 = 22 units. Sustain has no
    // time of its own and gets a fixed share of 0.35.
    const float W = wd + wa + wdc + ws + wr, G = 68 * s, x0 = n.x - 34 * s, yb = n.y + 23 * s, yt = n.y - 23 * s;
    const float ys = yb - (yb - yt) * std::clamp(info.sustain, 0.0f, 1.0f);
    const gfx::Point p0{x0, yb}, p1{p0.x + G * wd / W, yb}, p2{p1.x + G * wa / W, yt}, p3{p2.x + G * wdc / W, ys},
        p4{p3.x + G * ws / W, ys}, p5{p4.x + G * wr / W, yb};
    QueueStroke(2 * s, Alpha(c, on ? 0.4f * e + 0.6f : 0.8f), {p0, p1, p2, p3, p4, p5});
    if (on) {
        // Negative when the clock has gone back to before the last onset; the marker is then not
        // drawn.
        const float elapsed = float(double(t) - lastOnsetTime_);
        const float D = std::max(info.delay, 0.0f), A = std::max(info.attack, 0.0f), Dc = std::max(info.decay, 0.0f);
        // Short envelopes are played in slow motion so that the eye can follow: delay, attack and
        // decay together last at least 0.3 s on screen. The defaults add up to 0.102 s and are
        // stretched about 2.9 times. The small floor avoids dividing by zero.
        const float k = std::max(1.0f, 0.3f / std::max(1e-4f, D + A + Dc));
        const gfx::Point ends[5] = {p0, p1, p2, p3, p4};
        // The marker rests on the sustain line for 0.6 s and then disappears; the release is drawn
        // but not traced.
        const float durations[4] = {k * D, k * A, k * Dc, 0.6f};
        float start = 0;
        for (int i = 0; i < 4 && elapsed >= 0; ++i) {
            // Finds the stage that contains the elapsed time and places the marker in proportion
            // along it. A stage of zero length puts the marker at its end.
            if (elapsed <= start + durations[i]) {
                const float f = durations[i] > 0 ? (elapsed - start) / durations[i] : 1.0f;
                QueueGlow(ends[i].x + (ends[i + 1].x - ends[i].x) * f, ends[i].y + (ends[i + 1].y - ends[i].y) * f,
                          7 * s, Alpha(kPale, 0.9f * std::max(e, 0.3f)));
                break;
            }
            start += durations[i];
        }
    }
    QueueText("ENVELOPE", n.x, n.y + 46 * s, 0.45f * s, c);
    if (!on) {
        QueueText("BYPASSED", n.x, n.y + 62 * s, 0.36f * s, kSlate);
    }
}

void SignalFlowRenderer::QueueFilterNode(const SignalFlowExciterInfo& info, float brightness, float L) {
    const SignalFlowNode& n = Node(14);
    const float s = scale_;
    const bool by = info.filterBypassed;
    const C c = by ? kSlate : kOrange;
    QueueRectOutline(n.x, n.y, 34 * s, 30 * s, 1.2f * s, Alpha(c, by ? 0.8f : 0.5f));
    // With no cutoff of its own the filter's corner is drawn at the brightness, which belongs to
    // the FOLLOW caption below.
    const float v = info.cutoffPosition ? *info.cutoffPosition : std::clamp(brightness, 0.0f, 1.0f);
    const float P = 0.5f * info.resonance, A = std::clamp(info.filterMode, 0.0f, 1.0f);
    auto& pts = NewStroke(1.8f * s, Alpha(c, by ? 0.8f : 0.6f + 0.4f * std::min(L, 1.0f)));
    for (int i = 0; i <= 32; ++i) {
        const float h = float(i) / 32;
        // The low-pass shape is flat up to the corner and then falls to 0 within 1 / 3.5 = 0.29 of
        // the width; the high-pass is its mirror image and the band-pass falls on both sides.
        const float lp = h < v ? 1.0f : std::max(0.0f, 1 - 3.5f * (h - v));
        const float hp = h > v ? 1.0f : std::max(0.0f, 1 - 3.5f * (v - h));
        const float bp = std::max(0.0f, 1 - 3.5f * std::fabs(h - v));
        // The mode fades between the shapes: 0 is low-pass, 0.5 band-pass, 1 high-pass, and 0.25
        // lies halfway between the first two.
        const float shape = A < 0.5f ? lp + 2 * A * (bp - lp) : bp + 2 * (A - 0.5f) * (hp - bp);
        const float q = (h - v) / 0.06f;
        // Adds the resonance as a narrow bump at the corner, at most half the resonance high.
        const float M = shape + P * std::exp(-q * q);
        // Heights are cut at 1.3 and scaled so that this fills the 46 units; a flat response of 1
        // reaches about 35, which leaves room for the bump.
        pts.push_back({n.x - 29 * s + 58 * s * h, n.y + 24 * s - 46 * s * std::min(M, 1.3f) / 1.3f});
    }
    if (!by) {
        QueueGlow(n.x, n.y, 3 * n.radius, Alpha(c, 0.14f * std::min(L, 1.0f)));
    }
    QueueText("FILTER", n.x, n.y + 46 * s, 0.45f * s, c);
    if (by) {
        QueueText("BYPASSED", n.x, n.y + 62 * s, 0.36f * s, kSlate);
    } else {
        const char* mode = !info.filterActive      ? "FOLLOW"
                           : info.filterMode < 0.25f ? "LP"
                           : info.filterMode > 0.75f ? "HP"
                                                     : "BP";
        QueueText(mode, n.x, n.y + 62 * s, 0.36f * s, Alpha(kPale, 0.45f));
    }
}

// ---- drawing ----

bool SignalFlowRenderer::EnsureAtlas(gfx::Canvas* canvas) {
    // One attempt is made for each renderer and its result is kept. The flag is set before the
    // work, so any failure below leaves the schematic without captions from then on.
    if (atlasTried_) {
        return atlasShader_ != nullptr;
    }
    atlasTried_ = true;
    gfx::Surface* base = canvas->GetSurface();
    if (base == nullptr) {
        return false;
    }
    auto surface = base->MakeSurface(
        gfx::ImageInfo::Make(kSignalFlowAtlasWidth, kSignalFlowAtlasHeight, gfx::kN32_ColorType));
    if (!surface) {
        return false;
    }
    gfx::Canvas* c = surface->GetCanvas();
    // The text shader takes the red channel as coverage, so the ground has to be black and the
    // text white.
    c->Clear(gfx::Color(0xFF000000));
    // At size 1 the measured widths are in ems, and dividing a row's width by them gives the font
    // size that fits.
    gfx::Font font(gfx::FontManager::Default().MatchFamilyStyle("Segoe UI", gfx::FontStyle::Bold()), 1.0f);
    font.SetAntiAliasEdging(true);
    const gfx::Paint white(0xFFFFFFFF);
    for (const SignalFlowLabel& row : SignalFlowLabels()) {
        const std::string_view text = row.text;
        // The rows are sized for their texts: each fills its row's width, with capitals no taller than
        // the row leaves room for, as the captions' sizes on screen assume.
        gfx::Font fitted = font;
        const float unitWidth = font.MeasureText(row.text, text.size());
        // The smaller of two sizes is used. A row 24 high allows (24 - 6) / 0.714 = 25.2; if its
        // text were 4 ems wide in a width of 83, the width would allow only 77 / 4 = 19.3.
        float size = (row.h - 2 * kAtlasRowMargin) / kAtlasCapHeightEm;
        if (unitWidth > 0) {
            size = std::min(size, (row.w - 2 * kAtlasRowMargin) / unitWidth);
        }
        fitted.SetSize(size);
        const float width = fitted.MeasureText(row.text, text.size());
        c->Save();
        // The clip keeps a glyph that reaches beyond its cell from showing up at the edge of a
        // neighbouring caption.
        c->ClipRect(gfx::Rect::MakeXYWH(row.x, row.y, row.w, row.h));
        // Text is placed by its baseline. In a row 24 high, capitals of 18 get a baseline at 21,
        // which leaves 3 free above and below them.
        c->DrawSimpleText(row.text, text.size(), row.x + 0.5f * (row.w - width),
                          row.y + 0.5f * (row.h + kAtlasCapHeightEm * size), fitted, white);
        c->Restore();
    }
    c->Flush();
    atlas_ = surface->MakeImageSnapshot();
    // Linear sampling, because the captions are drawn at sizes other than the atlas's own.
    atlasShader_ = gfx::Shader::MakeImage(atlas_, gfx::TileMode::kClamp, gfx::TileMode::kClamp,
                                          gfx::SamplingOptions{gfx::FilterMode::kLinear}, nullptr);
    return atlasShader_ != nullptr;
}

// Finds or adds a colour in the current batch's table. Alpha is left out of the comparison because
// it travels with the vertices, so one hue in many strengths takes one slot. Returns -1 when the
// table is full and the colour is new.
int SignalFlowRenderer::StrokeColourSlot(const SignalFlowColour& c) {
    for (int i = 0; i < strokeColourCount_; ++i) {
        const SignalFlowColour& slot = strokeColours_[std::size_t(i)];
        if (slot.r == c.r && slot.g == c.g && slot.b == c.b) {
            return i;
        }
    }
    if (strokeColourCount_ == kSignalFlowStrokeColours) {
        return -1;
    }
    strokeColours_[std::size_t(strokeColourCount_)] = {c.r, c.g, c.b, 1};
    return strokeColourCount_++;
}

// Packs the strokes into triangle strips, in two passes for each batch. The first collects colours
// and counts vertices until the table is full, the second writes exactly that many. Both must skip
// the same strokes, or the count would not match what is written.
bool SignalFlowRenderer::DrawStrokes(gfx::Canvas* canvas) {
    const auto& effect = GetSignalFlowStrokeEffect();
    if (!effect) {
        return false;
    }
    const auto unit = [](float x, float y) {
        const float l = std::hypot(x, y);
        return l > 0 ? gfx::Point{x / l, y / l} : gfx::Point{0, 0};
    };
    std::size_t first = 0;
    while (first < strokes_.size()) {
        // The run of strokes whose colours fit one table.
        strokeColourCount_ = 0;
        int vertexCount = 0;
        std::size_t end = first;
        for (; end < strokes_.size(); ++end) {
            const SignalFlowStroke& stroke = strokes_[end];
            const std::span<const gfx::Point> p = StrokePoints(end);
            if (!Drawable(p, stroke.width)) {
                continue;
            }
            // This stroke's colour no longer fits, so the batch ends before it and the next one
            // begins with it.
            if (StrokeColourSlot(stroke.colour) < 0) {
                break;
            }
            // Two vertices a point, and two more to join on to an earlier stroke: strokes of 2, 3
            // and 2 points need 4 + 2 + 6 + 2 + 4 = 18.
            vertexCount += (vertexCount > 0 ? 2 : 0) + 2 * int(p.size());
        }
        strokeMesh_.Reset(gfx::Vertices::Mode::kTriangleStrip, vertexCount, 0, true);
        gfx::Point* pos = strokeMesh_.Positions();
        gfx::Point* tex = strokeMesh_.TexCoords();
        int v = 0;
        for (std::size_t k = first; k < end; ++k) {
            const SignalFlowStroke& stroke = strokes_[k];
            const std::span<const gfx::Point> p = StrokePoints(k);
            const std::size_t n = p.size();
            if (!Drawable(p, stroke.width)) {
                continue;
            }
            // Two repeated vertices join the strips by zero-area triangles.
            const int join = v > 0 ? v : -1;
            v += join >= 0 ? 2 : 0;
            // The half added to the slot keeps the shader's truncation on the right entry even if
            // interpolation is slightly off. The colour was entered in the first pass, so the
            // search finds it.
            const gfx::Point look{float(StrokeColourSlot(stroke.colour)) + 0.5f, stroke.colour.a};
            const float hw = 0.5f * stroke.width;
            for (std::size_t i = 0; i < n; ++i) {
                gfx::Point t;
                if (i == 0) {
                    t = unit(p[1].x - p[0].x, p[1].y - p[0].y);
                } else if (i + 1 == n) {
                    t = unit(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
                } else {
                    const gfx::Point a = unit(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
                    const gfx::Point b = unit(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
                    // An inner point uses the mean of the directions before and after it, so both
                    // segments share one edge and no gap opens at the bend. If one of them has no
                    // length, the other decides.
                    t = unit(a.x + b.x, a.y + b.y);
                }
                pos[v] = {p[i].x - t.y * hw, p[i].y + t.x * hw};
                pos[v + 1] = {p[i].x + t.y * hw, p[i].y - t.x * hw};
                tex[v] = tex[v + 1] = look;
                v += 2;
            }
            // Filled in last, because the second joining vertex copies the first vertex of this
            // stroke, which did not exist when the two places were reserved.
            if (join >= 0) {
                pos[join] = pos[join - 1];
                tex[join] = tex[join - 1];
                pos[join + 1] = pos[join + 2];
                tex[join + 1] = tex[join + 2];
            }
        }
        if (!DrawAdditiveMesh(canvas, strokeMesh_, effect, strokeColours_)) {
            return false;
        }
        // Moves on by at least one stroke, so the loop ends even if a batch took none.
        first = std::max(end, first + 1);
    }
    return true;
}

bool SignalFlowRenderer::DrawGlows(gfx::Canvas* canvas) {
    return DrawQuadBatches(canvas, glows_, glowMesh_, GetSignalFlowGlowEffect(), glowColours_, nullptr,
                           [](const SignalFlowGlow& g, int slot, gfx::Point* pos, gfx::Point* tex) {
                               // The glow's size is its full width, so the cell gets half of it as
                               // radius. The slot becomes the index by which the shader picks the
                               // colour.
                               WriteSpriteCellQuad(pos, tex, g.x, g.y, 0.5f * g.size, slot);
                               return g.colour;
                           });
}

bool SignalFlowRenderer::DrawTexts(gfx::Canvas* canvas) {
    return DrawQuadBatches(
        canvas, texts_, textMesh_, GetSignalFlowTextEffect(), textColours_, atlasShader_,
        [](const SignalFlowText& item, int slot, gfx::Point* pos, gfx::Point* tex) {
            const SignalFlowLabel& row = *item.label;
            const float w = item.size * row.w, h = item.size * row.h;
            const float l = item.x - w / 2, t = item.y - h / 2, r = l + w, b = t + h;
            const float u0 = row.x, u1 = u0 + row.w;
            // Packs the slot into v for the shader to take apart: row 29 in slot 3 becomes 29 +
            // 768 = 797, and floor(797 / 256) gives 3 with 29 left over.
            const float v0 = row.y + kTextSlotHeight * float(slot), v1 = v0 + row.h;
            // Two triangles for each caption; the source corners must be listed in the same order
            // as the screen corners.
            const gfx::Point corners[6] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
            const gfx::Point source[6] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v0}, {u1, v1}, {u0, v1}};
            std::copy(std::begin(corners), std::end(corners), pos);
            std::copy(std::begin(source), std::end(source), tex);
            return item.colour;
        });
}

// Draws one complete frame and returns false through Fail when the area or an effect is unusable.
// The order is fixed: layout, then Update, which measures pulses against the wires, then the
// queues, which read the updated levels, and the drawing last.
bool SignalFlowRenderer::DrawFrame(gfx::Canvas* canvas, const gfx::Rect& rect, const SignalFlowFrame& frame) {
    // Written as negated comparisons so that edges which are not numbers are refused as well.
    if (canvas == nullptr || !(rect.right > rect.left) || !(rect.bottom > rect.top)) {
        return Fail(kFailureText);
    }
    const bool detail = frame.exciter.has_value();
    if (rect.Width() != viewWidth_ || rect.Height() != viewHeight_ || detail != detail_) {
        const bool modeChanged = detail != detail_;
        LayoutSchematic(rect.Width(), rect.Height(), detail);
        // Pulses are tied to wires that the other mode may not have, so a change of mode drops
        // them. A mere resize keeps them, since distances and wire lengths scale together.
        if (modeChanged) {
            pulses_.Clear();
        }
    }
    Update(frame);
    QueueScene(frame);

    canvas->Save();
    canvas->ClipRect(rect, false);
    // All queued positions are relative to the rect's corner, so the origin has to move there
    // before anything is drawn.
    canvas->Translate(rect.left, rect.top);
    canvas->Clear(gfx::Color(kBackground)); // the clip is the rect: its pixels are replaced
    const bool drawn = DrawStrokes(canvas) && DrawGlows(canvas);
    // Each way out from here on restores the canvas before returning, to match the Save above.
    if (!drawn) {
        canvas->Restore();
        return Fail(kFailureText);
    }
    // Captions are optional: without an atlas the frame still counts as drawn, whereas a text
    // effect that fails is reported.
    if (!EnsureAtlas(canvas)) {
        canvas->Restore();
        return true; // drawn without captions
    }
    const bool captioned = DrawTexts(canvas);
    canvas->Restore();
    return captioned ? true : Fail(kFailureText);
}

bool SignalFlowRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    // A record handed in may carry the exciter chain and so bring up the detail layout. The one
    // built here from the context has none and gives a simple layout; it is kept as a member so
    // that it outlives the pointer to it.
    const SignalFlowFrame* given = frame.input.signalFlow;
    if (given == nullptr) {
        BuildSignalFlowFrame(frame.context, ownFrame_);
        given = &ownFrame_;
    }
    return DrawFrame(canvas, rect, *given);
}

std::unique_ptr<SkinRenderer> MakeSignalFlowRenderer(const SkinMakeArgs&) {
    return std::make_unique<SignalFlowRenderer>();
}
