/*
 * Turns horizontal pointer movement into notes, with a scale map that is rebuilt from the
 * plug-in's values on each use. Press and drag both go through Update, which plays by mode:
 * stepped keys, one gliding note, or plucks for crossed ridges. heldPitch_, lastStep_ and
 * lastCell_ carry the state between events, negative meaning none; Release clears them and Draw
 * uses the last two for highlights. PictureKey condenses the inputs of the picture so that a
 * caller can detect a change.
 */
#include "editor/widgets/ribbon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/exciter_state.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/picture_fingerprint.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"
#include "gfx/shader.h"

namespace qvskia {

namespace {
constexpr int kPressVelocity = 80;
constexpr int kFixedVelocity = 100;
constexpr int kGlideVelocity = 100;
constexpr int kSingingVelocity = 100;
// The lower bound keeps the speed division away from zero when two events share a time. The upper
// bound stops a pause from flattening the next move: 12 pixels after a full second count as 12 /
// (120 * 0.05) = 2, not 0.1.
constexpr double kMinEventSeconds = 1.0 / 480;
constexpr double kMaxEventSeconds = 0.05;
constexpr double kSpeedScale = 120; // pixels a second per unit of speed
constexpr int kMaxPlucksPerMove = 8;
constexpr int kOctaves = 2;

constexpr uint32_t kGoldBase = 0xFFD4A44A;
constexpr gfx::Color kGoldGradient[2] = {0xFFD1A64F, 0xFF806129};
constexpr uint32_t kRidgeBackground = 0xFF0A0D0D;
constexpr uint32_t kGlideLine = 0x8068501F, kDivider = 0xFF68501F;
constexpr uint32_t kCellLabel = 0xFF392C15, kCellHighlight = 0x66FFF2BD;
constexpr uint32_t kRidgeBorder = 0xFF354B42;
constexpr uint32_t kRidgeCurrent = 0xFFFFEFBC, kRidgeMajor = 0xFFE3CD8A, kRidgeMinor = 0xFFC59C48;
constexpr float kCorner = 7;

std::string PitchText(float pitch) {
    // The longest float needs a sign, 39 digits, a point and 6 decimals, 47 characters in all, so
    // 48 bytes hold it with the terminator.
    char text[48];
    std::snprintf(text, sizeof text, "%f", double(pitch));
    return text;
}
} // namespace

Ribbon::Ribbon(WidgetHost& editor, const gfx::Rect& rect) : Control(rect), editor_(editor) {
}

Ribbon::~Ribbon() {
    // A note still held is ended here, so the editor and its bridge must outlive the ribbon.
    Release();
}

ScaleMap Ribbon::BuildScaleMap(const EditorBridge& bridge) {
    std::vector<float> pitches;
    if (bridge.getAutoOctaves != nullptr)
        pitches = bridge.getAutoOctaves(bridge.userData);
    // Fewer than two pitches are treated as none, and ScaleMap then receives an empty list.
    if (pitches.size() < 2)
        pitches.clear();
    return ScaleMap(std::clamp(NamedInt(bridge, "rootNote"), 24, 84),
                    std::clamp(NamedInt(bridge, "scaleID"), 0, 22), kOctaves,
                    std::clamp(NamedInt(bridge, "__ridgeDensity"), 0, 2), std::move(pitches));
}

// Whatever Draw comes to depend on must be added here too, or a change in it will not alter the
// key.
std::uint64_t Ribbon::PictureKey() const {
    const EditorBridge& b = editor_.Bridge();
    PictureFingerprint key;
    for (const char* name :
         {"__ribbonMode", "rootNote", "scaleID", "__ridgeDensity", "__autoOctaves", "__tuningDegrees"}) {
        key.Add(NamedValue(b, name));
    }
    return key.Add(lastStep_).Add(lastCell_).Add(GetMouseIsOver()).Value();
}

Ribbon::Mode Ribbon::CurrentMode() const {
    return Mode(std::clamp(NamedInt(editor_.Bridge(), "__ribbonMode"), 0, 2));
}

void Ribbon::Release() {
    const EditorBridge& b = editor_.Bridge();
    // The note-off uses the pitch that was started, not the one now under the pointer. The dirty
    // test must come before the resets, which erase what it looks at.
    if (heldPitch_ >= 0 && b.noteOffFromEditor != nullptr)
        b.noteOffFromEditor(b.userData, heldPitch_);
    // The idle tick's stuck-note guard calls this on every tick: nothing held, nothing to draw.
    if (heldPitch_ >= 0 || lastStep_ >= 0 || lastCell_ >= 0)
        SetDirty();
    heldPitch_ = -1;
    lastStep_ = -1;
    lastCell_ = -1;
}

void Ribbon::OnMouseDown(float x, float, const qvg::MouseMod&) {
    lastX_ = x;
    // The position and time are stored first so that the first drag measures its speed from the
    // press.
    lastTime_ = editor_.InputTime();
    Update(x, true);
}

void Ribbon::OnMouseDrag(float x, float, float, float, const qvg::MouseMod&) {
    Update(x, false);
}

void Ribbon::OnMouseUp(float, float, const qvg::MouseMod&) {
    Release();
}

void Ribbon::OnMouseOut() {
    Release();
    Control::OnMouseOut();
}

void Ribbon::Update(float x, bool pressed) {
    const EditorBridge& b = editor_.Bridge();
    const ScaleMap map = BuildScaleMap(b);
    const Mode mode = CurrentMode();
    const bool fixed = NamedFlag(b, "__fixedPitch");
    const float root = map.StepPitch(0);
    const gfx::Rect& r = GetRect();
    const double p = Clamp01(double(x - r.left) / double(r.Width()));

    int velocity = kPressVelocity;
    const double now = editor_.InputTime();
    if (!pressed) {
        const double dt = std::clamp(now - lastTime_, kMinEventSeconds, kMaxEventSeconds);
        // Speed is distance over time: 12 pixels in 0.01 s give 12 / (120 * 0.01) = 10 units. A
        // press has no movement to measure and keeps the fixed velocity.
        velocity = RibbonVelocity(std::fabs(x - lastX_) / (kSpeedScale * dt));
    }
    lastX_ = x;
    lastTime_ = now;
    // A singing exciter gets at least 100, so a press at 80 is raised to 100 while faster drags
    // keep their own velocity.
    if (ReadExciterState(b, ParamPlain(*this, 0)).Sings())
        velocity = std::max(velocity, kSingingVelocity);

    auto noteOn = [&b](float pitch, int v) {
        if (b.noteOnFromEditor != nullptr)
            b.noteOnFromEditor(b.userData, pitch, v);
    };
    auto noteOff = [&b](float pitch) {
        if (b.noteOffFromEditor != nullptr)
            b.noteOffFromEditor(b.userData, pitch);
    };

    if (mode == kKeys) {
        const int step = fixed ? 0 : map.StepAt(p);
        // Moves within a step do nothing, so a note is not retriggered. With fixed pitch the step
        // is always 0, and a whole drag sounds one note.
        if (step != lastStep_) {
            if (heldPitch_ >= 0)
                noteOff(heldPitch_);
            lastStep_ = step;
            heldPitch_ = fixed ? root : map.StepPitch(step);
            noteOn(heldPitch_, fixed ? kFixedVelocity : velocity);
        }
    } else if (mode == kGlide) {
        const float pitch = fixed ? root : map.PitchAt(p);
        // One note sounds for the whole glide and heldPitch_ stays at its starting pitch, which
        // Release needs for the note-off. Later movement travels only as ribbonPitch messages, the
        // first of them sent on the press itself.
        if (heldPitch_ < 0) {
            heldPitch_ = pitch;
            noteOn(pitch, kGlideVelocity);
        }
        editor_.SendMessage("ribbonPitch", PitchText(pitch));
    } else {
        const int cell = map.CellAt(p);
        // The first contact only records the cell; plucks begin once another cell is reached. Each
        // is switched off at once, so this branch leaves no pitch held.
        if (lastCell_ >= 0 && cell != lastCell_) {
            // The stride rounds up to keep a fast move within eight plucks. From cell 0 to 20 it
            // is (20 + 7) / 8 = 3, which plucks 3, 6, 9, 12, 15 and 18; lastCell_ still becomes
            // 20.
            const int stride =
                std::max(1, (std::abs(cell - lastCell_) + kMaxPlucksPerMove - 1) / kMaxPlucksPerMove);
            const int dir = cell > lastCell_ ? 1 : -1;
            for (int v = lastCell_ + dir * stride; dir > 0 ? v <= cell : v >= cell; v += dir * stride) {
                const float pitch = fixed ? root : map.CellPitch(v);
                noteOn(pitch, velocity);
                noteOff(pitch);
            }
        }
        lastCell_ = cell;
    }
    SetDirty();
}

void Ribbon::Draw(gfx::Canvas& c) {
    const Mode mode = CurrentMode();
    const gfx::Rect& r = GetRect();
    gfx::Paint bg;
    MakePaint(bg, mode == kStrum ? kRidgeBackground : kGoldBase);
    if (mode != kStrum)
        bg.shader =
            gfx::Shader::MakeLinearGradient({r.left, r.top}, {r.left, r.bottom}, kGoldGradient, nullptr, 2);
    c.DrawRoundRect(r, kCorner, kCorner, bg);
    const ScaleMap map = BuildScaleMap(editor_.Bridge());
    if (mode == kGlide) {
        DrawLine(&c, r.CenterX(), r.top + 9, r.CenterX(), r.bottom - 9, kGlideLine, 1.6f);
        return;
    }
    if (mode == kKeys) {
        // There is one cell more than StepCount(): 14 steps on a width of 300 give 15 cells of 20.
        const int n = map.StepCount() + 1;
        const float w = r.Width() / float(n);
        for (int i = 0; i < n; ++i) {
            const float x = r.left + i * w;
            if (i > 0)
                DrawLine(&c, x, r.top + 9, x, r.bottom - 9, kDivider, 1.6f);
            const bool current = i == lastStep_;
            if (GetMouseIsOver() || current) {
                const int note = map.StepNote(i);
                // The second modulo keeps the index in range for negative notes: -1 % 12 is -1,
                // which becomes 11.
                DrawMonoText(&c, kRibbonNoteNames[((note % 12) + 12) % 12], x + w / 2, r.top + 35, 11,
                             kCellLabel, true, true);
            }
            if (current) {
                gfx::Paint hl;
                MakePaint(hl, kCellHighlight);
                c.DrawRoundRect(gfx::Rect::MakeLTRB(x + 1, r.top + 2, x + w - 1, r.bottom - 2), 3, 3, hl);
            }
        }
        return;
    }
    gfx::Paint border;
    MakeStrokePaint(border, kRidgeBorder, 1.2f);
    c.DrawRoundRect(r.Inset(0.6f, 0.6f), kCorner, kCorner, border);
    c.Save();
    c.ClipRRect(gfx::RRect::MakeRectXY(r.Inset(2, 2), 5, 5), true);
    const int n = map.CellCount();
    // The max avoids a division by zero for an empty map, for which the loop then draws nothing.
    const float pitch = (r.Width() - 6) / float(std::max(n, 1));
    // Line width follows the spacing within limits: a spacing of 4 gives 1.6, and 10 is capped at
    // 2.2. Major lines add 0.6 and run longer.
    const float base = std::clamp(0.4f * pitch, 1.0f, 2.2f);
    for (int i = 0; i < n; ++i) {
        const float x = r.left + 3 + i * pitch;
        const bool major = map.IsMajorGridLine(i);
        const uint32_t color = i == lastCell_ ? kRidgeCurrent : major ? kRidgeMajor : kRidgeMinor;
        if (major)
            DrawLine(&c, x, r.top + 7, x, r.bottom - 7, color, std::min(base + 0.6f, 2.8f));
        else
            DrawLine(&c, x, r.top + 0.21f * r.Height(), x, r.bottom - 0.21f * r.Height(), color, base);
    }
    c.Restore();
}

} // namespace qvskia
