#pragma once
// What touch on the visual does to the skins: the shared pointer, the ripples of the touch-wave
// skins (4, 33), the vanes of Nacre Mobile (16), the Signal Bench's hover mapping (17), and the
// strum message. Positions are fractions of the skin rect (0 at the left and top). UI thread.
#include "skins/framework/frame_context.h"
#include "skins/framework/skin_group_states.h"

#include "gfx/rect.h"

#include <cstdint>
#include <string>

struct EditorBridge;

// ---- the pointer ----

// Drag update while a tracked press lasts.
void HeroTouchMove(VisualPointer& pointer, float x, float y);

// ---- touch waves (skins 4 and 33) ----

// A press: starts the drag at (x, y) and writes a first ripple of amplitude 0.8.
void HeroTouchPressWaves(TouchWaveState& waves, float x, float y, float aspect);
// dt: seconds since the previous pointer event.
void HeroTouchDragWaves(TouchWaveState& waves, float x, float y, double dt);
// The end of the drag: a mouse-up writes a last ripple of 0.9 at the touch point; any other end
// writes none and stops the motion.
void HeroTouchReleaseWaves(TouchWaveState& waves, bool mouseUp);

// ---- Nacre Mobile (skin 16) ----

// The vane (0..10) nearest to (x, y) and, through along, where on it (0..1).
int HeroTouchPickString(const NacreMobileState& nacre, float x, float y, float& along);
// Rings a vane's three modes at a point along it; strength 0..1.
void HeroTouchPluckString(NacreMobileState& nacre, int vane, float strength, float along);
void HeroTouchPressStrings(NacreMobileState& nacre, float x, float y, float aspect);
// dt: seconds since the previous pointer event (1/60 when unknown).
void HeroTouchDragStrings(NacreMobileState& nacre, float x, float y, double dt);
// A tap plucks the nearest vane with 0.42 whatever its strength.
void HeroTouchTapVane(NacreMobileState& nacre, float x, float y, float strength);

// ---- Signal Bench (skin 17) ----

struct BenchPointer {
    float x = 0.0f; // bench design units
    float y = 0.0f;
    std::uint8_t inside = 0;
    std::uint8_t fit = 0;
};
// Maps a pixel position in rect into the bench's design coordinates.
void HeroTouchHover(BenchPointer& pointer, const gfx::Rect& rect, float px, float py, bool fit);

// ---- the strum ----

// {"intensity":…,"position":…}: compact, keys sorted.
std::string VisualStrumJson(double position, double intensity);
// Sends "visualStrum"; false when the bridge has no message callback or refused it.
bool SendVisualStrum(const EditorBridge& bridge, double position, double intensity);
