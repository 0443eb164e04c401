#pragma once
// The masses painter of skins 32 "Chladni Dust" (handed to its grain renderer) and 33 "Tidal Glass"
// (ten soft glass bodies merged by a metaball shader, drawn together by touch), with the state the
// two share. Canvas tier, UI thread.
#include "skins/framework/skin_group_states.h"
#include "skins/framework/visual_skin_state.h"
#include "skins/simulations/chladni_dust_renderer.h"

#include <array>
#include <memory>

struct GlassBody {
    float x = 0.5f, y = 0.5f; // 0..1 of the rect
    float vx = 0, vy = 0;
};

inline constexpr int kGlassBodies = 10;
inline constexpr int kChladniDustSkin = 32;
inline constexpr int kTidalGlassSkin = 33;

struct MassesState : SkinCanvasState {
    std::unique_ptr<ChladniDustRenderer> chladni; // made on the first Chladni Dust frame
    std::array<GlassBody, kGlassBodies> bodies{};
    int mode = -1;    // the skin minus 32 the state was stepped for
    float level = 0;  // smoothed output level 0..1, the painter's energy
    float aspect = 1; // width / height, 0.25..4
    double lastTime = -1;

    // Advances the Tidal Glass bodies for the frame time t (waves may be null).
    void Step(double t, float frameLevel, int skinMode, const TouchWaveState* waves, float viewAspect);
};

// The body radii at an energy, in units of the rect height.
float GlassBodyRadius(int body, float energy);

// Draws skin 32 or 33 into rect; state may be null (a temporary one is used). True when it drew.
bool DrawMassesSkin(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int skin,
                    MassesState* state, const TouchWaveState* waves);
