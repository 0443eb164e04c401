/*
 * Holds the shader text of a grid fluid simulation and of the pass that shows it, with helpers
 * that specialise or rewrite that text. Velocity is carried, stirred and smoothed; its curl feeds
 * the confinement pass, and its divergence feeds the pressure whose gradient is taken off again.
 * The flow carries the dye, whose alpha is the ink, and the ink and flow drive a slow band field.
 * The presentation mixes that field with drifting noise and turns the result, or the dye itself,
 * into a look. Parts of the noise are repeated in C++ to estimate its statistics, so shader text
 * and C++ constants must change together.
 */
#include "skins/simulations/ink_pass_sources.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Uniforms of every simulation pass (values from InkVizRenderer::BindSimUniforms):
// P_texel 1/N per axis; P_dt step in seconds; P_velDiss, P_dyeDiss, P_inkDiss keep factors for this
// step; P_vorticity confinement strength; P_replenish fraction of medium colour restored; P_gridN N;
// P_inkReplenishScale share of the replenish that removes ink; P_currentStrength, P_currentTurb the
// background current in cells per second and its turbulent share; P_currentDrive blend towards it;
// P_bandRelaxK band relaxation factor; P_bandWarpGain, P_bandWarpKeep warp accumulation and decay;
// P_medDeep, P_medBright, P_medAccent the medium colours (rgb).
#define INK_PRELUDE                                                                                           \
    "uniform float2 P_texel;\nuniform float P_dt;\nuniform float P_velDiss;\nuniform float P_dyeDiss;\n"     \
    "uniform float P_vorticity;\nuniform float P_replenish;\nuniform int P_gridN;\n"                          \
    "uniform float P_inkDiss;\nuniform float P_inkReplenishScale;\nuniform float P_currentStrength;\n"        \
    "uniform float P_currentTurb;\nuniform float P_currentDrive;\nuniform float P_bandRelaxK;\n"              \
    "uniform float P_bandWarpGain;\nuniform float P_bandWarpKeep;\n"                                          \
    "uniform float4 P_medDeep;\nuniform float4 P_medBright;\nuniform float4 P_medAccent;\n"

// Value noise and two sums of four octaves. The weights 0.5, 0.25, 0.125 and 0.0625 add up to
// 0.9375, so neither sum reaches 1. ink_fbm_rot also turns the point by about 32 degrees per
// octave, which keeps the lattices of the octaves from lining up. MakePortableInkSource looks for
// the sine call in ink_vhash character by character, so any edit there, even of a space, must be
// repeated in kHashSine and kAccurateHashSine.
#define INK_NOISE                                                                                             \
    "float ink_vhash(float2 p) { return fract(sin(dot(p, float2(127.1, 311.7))) * 43758.5453); }\n"           \
    "float ink_vnoise(float2 p) {\n"                                                                          \
    "  float2 i = floor(p); float2 f = fract(p); float2 u = f * f * (3.0 - 2.0 * f);\n"                       \
    "  float a = ink_vhash(i); float b = ink_vhash(i + float2(1, 0));\n"                                      \
    "  float c = ink_vhash(i + float2(0, 1)); float d = ink_vhash(i + float2(1, 1));\n"                       \
    "  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);\n}\n"                                                 \
    "float ink_fbm(float2 p) {\n"                                                                             \
    "  float s = 0.0; float a = 0.5;\n"                                                                       \
    "  for (int o = 0; o < 4; o++) { s += a * ink_vnoise(p); a *= 0.5; p *= 2.0; }\n  return s;\n}\n"         \
    "float ink_fbm_rot(float2 p) {\n"                                                                         \
    "  float s = 0.0; float a = 0.5; float2x2 R = float2x2(0.8508, 0.5255, -0.5255, 0.8508);\n"               \
    "  for (int o = 0; o < 4; o++) { s += a * ink_vnoise(p); a *= 0.5; p = R * (2.0 * p); }\n  return s;\n}\n"

// ink_current adds a swirl around the centre, which grows with the distance from it, to a
// turbulent part whose direction and size come from noise. P_currentTurb scales only the turbulent
// part, P_currentStrength both. The second noise is read at a turned point so that its grid does
// not coincide with the first.
#define INK_FUNCTIONS                                                                                         \
    INK_NOISE                                                                                                 \
    "float2 clampc(float2 c, float n) { return clamp(c, float2(0.0), float2(n - 1.0)); }\n"                   \
    "float2 ink_current(float2 uv) {\n"                                                                       \
    "  float2 c = uv - 0.5;\n"                                                                                \
    "  float2 ruv = float2(uv.x * 0.7648 - uv.y * 0.6442, uv.x * 0.6442 + uv.y * 0.7648);\n"                  \
    "  float p = ink_fbm_rot(uv * 2.3 + 3.0); float q = ink_fbm_rot(ruv * 5.1 + 17.0);\n"                     \
    "  float angle = (1.6 * p + q) * 6.2831;\n"                                                               \
    "  float magnitude = 0.55 + 0.9 * ink_fbm_rot(ruv * 3.7 + 31.0);\n"                                       \
    "  return (float2(-c.y, c.x) * 2.2 + float2(cos(angle), sin(angle)) * magnitude * P_currentTurb)"        \
    " * P_currentStrength;\n}\n"

// Cell addressing shared by the grid passes: g the cell, uv its centre, N the grid side; at() reads
// a child at a cell (clamped, so the border repeats).
#define INK_CELL                                                                                              \
    "  float N = float(P_gridN); float2 g = floor(p); float2 uv = (g + 0.5) * P_texel;\n"
// Pastes the child's name into a reader such as at_vel. The clamp works on whole cell numbers and
// the 0.5 moves to the texel centre: with N = 256, a neighbour at 256 becomes 255 and is read at
// 255.5.
#define INK_AT(child) "float4 at_" #child "(float2 c) { return " #child ".eval(clampc(c, float(P_gridN)) + 0.5); }\n"

// One noise blends deep into bright and a second, broader one adds at most about half of the
// accent. Alpha is 0, so the medium itself carries no ink.
const char* const kMediumSeed = INK_PRELUDE INK_FUNCTIONS
    "float4 main(float2 p) {\n" INK_CELL
    "  float n = ink_fbm(3.0 * uv); float m = ink_fbm(1.3 * uv + 11.0);\n"
    "  float3 rgb = mix(mix(P_medDeep.rgb, P_medBright.rgb, n), P_medAccent.rgb, 0.55 * m);\n"
    "  return float4(rgb, 0.0);\n}\n";

// The same function that kVelocityAdvect blends towards, so this field and the driven one agree
// for equal uniforms.
const char* const kCurrent = INK_PRELUDE INK_FUNCTIONS
    "float4 main(float2 p) {\n" INK_CELL "  return float4(ink_current(uv), 0.0, 0.0);\n}\n";

// Looks back along the flow instead of pushing values forward. Velocity is in cells per second, so
// P_texel turns the step into uv: at 30 cells per second and a step of 1/60 s the value comes from
// half a cell upstream. The keep factor acts before the blend, so the current itself is not
// damped. With P_currentDrive at 0 the noise is not evaluated.
const char* const kVelocityAdvect = INK_PRELUDE "uniform shader src;\n" INK_FUNCTIONS
    "float4 main(float2 p) {\n" INK_CELL
    "  float2 v = src.eval(uv * N).xy;\n"
    "  float2 r = src.eval((uv - P_dt * v * P_texel) * N).xy * P_velDiss;\n"
    "  if (P_currentDrive > 0.0) r = mix(r, ink_current(uv), P_currentDrive);\n"
    "  return float4(r, 0.0, 0.0);\n}\n";

// Keeps 0.55 of the cell and takes 0.45 from the mean of its four neighbours. The weights add up
// to 1, so a uniform flow passes through unchanged.
const char* const kVelocitySmooth = INK_PRELUDE "uniform shader vel;\n" INK_FUNCTIONS INK_AT(vel)
    "float4 main(float2 p) {\n" INK_CELL
    "  float2 s = at_vel(g + float2(1, 0)).xy + at_vel(g - float2(1, 0)).xy + at_vel(g + float2(0, 1)).xy"
    " + at_vel(g - float2(0, 1)).xy;\n"
    "  return float4(mix(at_vel(g).xy, 0.25 * s, 0.45), 0.0, 0.0);\n}\n";

// Splats: column i of `splats` holds (x, y, impulse x, impulse y), (r, g, b, dye amount),
// (radius, ink weight); `count` columns are used, at most 512.
#define INK_SPLAT_LOOP(accumulate)                                                                            \
    INK_PRELUDE "uniform shader dyeSrc;\nuniform shader velSrc;\nuniform shader splats;\nuniform int count;\n"\
    "float4 main(float2 p) {\n"                                                                               \
    "  float2 uv = p * P_texel;\n"                                                                            \
    "  float4 d = dyeSrc.eval(p); float2 v = velSrc.eval(p).xy;\n"                                            \
    "  for (int i = 0; i < 512; i++) {\n"                                                                     \
    "    if (i >= count) break;\n"                                                                            \
    "    float x = float(i) + 0.5;\n"                                                                         \
    "    float4 pv = splats.eval(float2(x, 0.5)); float4 col = splats.eval(float2(x, 1.5));\n"                \
    "    float4 rw = splats.eval(float2(x, 2.5));\n"                                                          \
    "    float2 e = uv - pv.xy; float f = exp(-dot(e, e) / (rw.x * rw.x));\n" accumulate "  }\n"

// Each splat is a Gaussian that falls to 1/e, about 0.37, at its radius; the radius divides, so it
// must not be 0. The colour grows by the dye amount, while alpha grows by that amount times the
// ink weight, so a splat of weight 0 colours the medium without adding ink. Distances are measured
// in uv, so a splat covers the same share of the field on any grid size.
const char* const kDyeSplat = INK_SPLAT_LOOP("    d.rgb += col.rgb * col.a * f; d.a += col.a * rw.y * f;\n")
    "  return d;\n}\n";
// Uses the same falloff, so push and dye cover the same area. The impulse is added as it stands;
// the dye amount does not scale it.
const char* const kVelocitySplat = INK_SPLAT_LOOP("    v += pv.zw * f;\n") "  return float4(v, 0.0, 0.0);\n}\n";

// Central differences over two cells, hence the 0.5. A solid rotation v = (-y, x) gives 0.5 * (2 -
// (-2)) = 2, so the sign is positive when x turns towards y.
const char* const kCurl = INK_PRELUDE "uniform shader vel;\n" INK_FUNCTIONS INK_AT(vel)
    "float4 main(float2 p) {\n" INK_CELL
    "  float c = 0.5 * ((at_vel(g + float2(1, 0)).y - at_vel(g - float2(1, 0)).y)"
    " - (at_vel(g + float2(0, 1)).x - at_vel(g - float2(0, 1)).x));\n"
    "  return float4(c, 0.0, 0.0, 0.0);\n}\n";

// The gradient of the curl's size points to the core of a vortex, and the push is at right angles
// to it, which restores spin lost to the smoothing effect of advection. The 1e-5 keeps the
// division finite: where the curl is level, n is 0 and the velocity passes unchanged.
const char* const kVorticity = INK_PRELUDE "uniform shader curl;\nuniform shader vel;\n" INK_FUNCTIONS INK_AT(curl)
    INK_AT(vel)
    "float4 main(float2 p) {\n" INK_CELL
    "  float2 gr = 0.5 * float2(abs(at_curl(g + float2(1, 0)).x) - abs(at_curl(g - float2(1, 0)).x),"
    " abs(at_curl(g + float2(0, 1)).x) - abs(at_curl(g - float2(0, 1)).x));\n"
    "  float2 n = gr / (length(gr) + 1e-5); float c = at_curl(g).x;\n"
    "  return float4(at_vel(g).xy + P_vorticity * float2(n.y * c, -n.x * c) * P_dt, 0.0, 0.0);\n}\n";

// The result is the negated divergence, because kPressure adds it to the neighbours. Cells with
// net outflow therefore come out negative.
const char* const kDivergence = INK_PRELUDE "uniform shader vel;\n" INK_FUNCTIONS INK_AT(vel)
    "float4 main(float2 p) {\n" INK_CELL
    "  float d = -0.5 * ((at_vel(g + float2(1, 0)).x - at_vel(g - float2(1, 0)).x)"
    " + (at_vel(g + float2(0, 1)).y - at_vel(g - float2(0, 1)).y));\n"
    "  return float4(d, 0.0, 0.0, 0.0);\n}\n";

// One Jacobi step: the cell becomes a quarter of its four neighbours plus the source. It reads
// only the previous pressure, so it has to be run repeatedly, with its output fed back as prs, to
// spread pressure beyond one cell per run. The clamped reads repeat the border pressure outside
// the grid, so there is no pressure difference across the edge.
const char* const kPressure = INK_PRELUDE "uniform shader prs;\nuniform shader dvg;\n" INK_FUNCTIONS INK_AT(prs)
    INK_AT(dvg)
    "float4 main(float2 p) {\n" INK_CELL
    "  float s = at_dvg(g).x + at_prs(g - float2(1, 0)).x + at_prs(g + float2(1, 0)).x"
    " + at_prs(g - float2(0, 1)).x + at_prs(g + float2(0, 1)).x;\n"
    "  return float4(s * 0.25, 0.0, 0.0, 0.0);\n}\n";

// Removes the part of the flow that piles up or thins out. The 0.5 and the minus sign belong with
// those in kDivergence and the quarter in kPressure; changing one alone makes the correction too
// strong, too weak or reversed.
const char* const kProject = INK_PRELUDE "uniform shader prs;\nuniform shader vel;\n" INK_FUNCTIONS INK_AT(prs)
    INK_AT(vel)
    "float4 main(float2 p) {\n" INK_CELL
    "  float2 grad = 0.5 * float2(at_prs(g + float2(1, 0)).x - at_prs(g - float2(1, 0)).x,"
    " at_prs(g + float2(0, 1)).x - at_prs(g - float2(0, 1)).x);\n"
    "  return float4(at_vel(g).xy - grad, 0.0, 0.0);\n}\n";

// Reads the dye upstream as kVelocityAdvect does, then pulls the colour back towards the seed. Ink
// has no seed to return to, so it only fades: with P_replenish 0.1 and P_inkReplenishScale 0.5 the
// replenish leaves 0.95 of it, on top of P_dyeDiss and P_inkDiss.
const char* const kDyeAdvect = INK_PRELUDE "uniform shader vel;\nuniform shader dye;\nuniform shader seed;\n"
    INK_FUNCTIONS
    "float4 main(float2 p) {\n" INK_CELL
    "  float2 v = vel.eval(uv * N).xy;\n"
    "  float4 a = dye.eval((uv - P_dt * v * P_texel) * N) * P_dyeDiss;\n"
    "  float3 rgb = mix(a.rgb, seed.eval(uv * N).rgb, P_replenish);\n"
    "  return float4(rgb, a.a * P_inkDiss * (1.0 - P_replenish * P_inkReplenishScale));\n}\n";

// x follows the ink and y follows x, so y lags behind. From rest with ink 1 and a factor of 0.25,
// one step gives x = 0.25 and y = 0.0625, since y already sees the new x. The presentation can use
// x - y, which dies away where the ink stays steady. zw gathers the flow as an offset for the
// noise and decays. A factor of 1 or more resets the state: both levels jump to the ink and the
// offset is cleared.
const char* const kBandRelax = INK_PRELUDE "uniform shader dye;\nuniform shader src;\nuniform shader vel;\n"
    INK_FUNCTIONS
    "float4 main(float2 p) {\n" INK_CELL
    "  float t = dye.eval(uv * N).a; float4 s = src.eval(g + 0.5); float k = P_bandRelaxK;\n"
    "  s.x += k * (t - s.x); s.y += k * (s.x - s.y);\n"
    "  s.zw = s.zw * P_bandWarpKeep + vel.eval(uv * N).xy * P_bandWarpGain;\n"
    "  if (k >= 1.0) s = float4(t, t, 0.0, 0.0);\n"
    "  return s;\n}\n";

// SP_decay: the factor the streak trail keeps this frame (0 clears it).
const char* const kTrailDecay =
    "uniform shader src;\nuniform float SP_decay;\n"
    "float4 main(float2 p) { return src.eval(p) * SP_decay; }\n";

// What the ascii and halftone looks take from the weather of their cell k (centre cuv): the glyph's
// place in the atlas and the dot's size, worked out here or read from the cells pass's target
// (texel k - PP_cellOrigin holds it).
#define INK_CELL_LOOKS                                                                                        \
    "float ink_ascii_glyph(float2 k, float2 cuv) {\n"                                                         \
    "  float z = (ink_weather_value(cuv) - PP_fieldMean) * PP_fieldInvStd;\n"                                 \
    "  float ramp = clamp(0.26 * z + 0.5, 0.0, 0.999); return floor(10.0 * ramp);\n}\n"                      \
    "float ink_halftone_value(float2 k, float2 cuv) {\n"                                                      \
    "  return clamp((ink_weather_value(cuv) - 0.5) * 1.6 + 0.5, 0.0, 1.0);\n}\n"
// The signatures match INK_CELL_LOOKS, so the presentation's calls stay as they are and cuv goes
// unused. Both functions read the same channel, so the target must have been filled for the look
// being shown. Subtracting PP_cellOrigin lets the target start at the first needed cell, even a
// negative one.
#define INK_BAKED_CELL_LOOKS                                                                                  \
    "float ink_ascii_glyph(float2 k, float2 cuv) { return cells.eval(k - PP_cellOrigin + 0.5).x; }\n"         \
    "float ink_halftone_value(float2 k, float2 cuv) { return cells.eval(k - PP_cellOrigin + 0.5).x; }\n"

// The cells pass: each texel what cell floor(p) + PP_cellOrigin shows, its centre worked out as the
// presentation does; PP_cellPitch the cell's side in uv. INK_CELLS_LOOK names the look.
#define INK_CELLS_MAIN                                                                                        \
    "uniform float PP_cellPitch;\n"                                                                          \
    "float4 main(float2 p) {\n"                                                                              \
    "  float2 k = floor(p) + PP_cellOrigin; float2 rc = (k + 0.5) * PP_cellPitch;\n"                         \
    "  return float4(INK_CELLS_LOOK, 0.0, 0.0, 0.0);\n}\n"
// The halftone's cells are squares of a grid turned by 30 degrees.
#define INK_HALFTONE_CELL                                                                                     \
    "ink_halftone_value(k, float2(0.8660254 * rc.x - 0.5 * rc.y, 0.5 * rc.x + 0.8660254 * rc.y))"
// The character grid is not turned, so the cell centre already is the uv position.
#define INK_ASCII_CELL "ink_ascii_glyph(k, rc)"

// The presentation: viewSize the rect in pixels, trailSize and rampSize the trail and glyph atlas
// sizes; the PP_ uniforms select and tune the look (see InkVizRenderer::Present). PP_veinFloor.w is
// the weather clock in seconds, PP_veinCeil.w the ink-term weight, PP_medBright.w the halftone pitch.
const char* const kPresent =
    "#version 330\n" INK_PRELUDE
    "uniform shader dye;\nuniform shader seed;\nuniform shader trail;\nuniform shader bandF;\n"
    "uniform shader ramp_tex;\nuniform shader cells;\nuniform float2 PP_cellOrigin;\n"
    "uniform float2 viewSize;\nuniform float2 trailSize;\nuniform float2 rampSize;\n"
    "uniform float PP_exposure;\nuniform float PP_bloom;\nuniform float PP_bloomRadius;\n"
    "uniform float PP_marbleThreshold;\nuniform float PP_marbleAA;\nuniform float PP_marbleCoreLo;\n"
    "uniform float PP_marbleCoreHi;\nuniform float PP_marbleVeinGain;\nuniform float PP_marbleSheen;\n"
    "uniform float PP_fieldDyeMix;\nuniform float PP_glowScale;\nuniform float PP_glowCap;\n"
    "uniform float2 PP_fieldScale;\nuniform float PP_streakTrailK;\nuniform float PP_bandCount;\n"
    "uniform float PP_rorschachThreshold;\nuniform float PP_weatherRate;\nuniform float PP_inkZeroMean;\n"
    "uniform float PP_weatherMix;\nuniform float PP_weatherScale;\nuniform float PP_asciiCell;\n"
    "uniform float PP_fieldMean;\nuniform float PP_fieldInvStd;\n"
    "uniform float4 PP_veinFloor;\nuniform float4 PP_veinCeil;\nuniform float4 PP_medBright;\n"
    INK_NOISE
    "float ink_weather_value(float2 uv) {\n"
    "  float tt = PP_veinFloor.w * PP_weatherRate;\n"
    "  float2 drift = float2(0.015 * tt, -0.0084 * tt);\n"
    "  float2 q = uv * (2.1 * PP_weatherScale) + drift;\n"
    "  float2 slow = float2(0.0042 * tt, 0.0032 * tt);\n"
    "  float2 warp = float2(ink_fbm_rot(0.52 * q + slow + 11.3), ink_fbm_rot(0.52 * q - slow + 41.7)) - 0.5;\n"
    "  float4 b = bandF.eval(uv * float(P_gridN));\n"
    "  float inkTerm = mix(b.y, b.x - b.y, PP_inkZeroMean);\n"
    "  return ink_fbm_rot(q + 0.85 * warp - b.zw) * PP_weatherMix + inkTerm * PP_veinCeil.w;\n}\n"
    INK_CELL_LOOKS
    "float3 eightTap(float2 uv) {\n"
    "  float r = PP_bloomRadius; float3 s = float3(0.0);\n"
    "  s += dye.eval((uv + float2(r, 0)) * float(P_gridN)).rgb; s += dye.eval((uv - float2(r, 0)) * float(P_gridN)).rgb;\n"
    "  s += dye.eval((uv + float2(0, r)) * float(P_gridN)).rgb; s += dye.eval((uv - float2(0, r)) * float(P_gridN)).rgb;\n"
    "  s += dye.eval((uv + float2(r, r)) * float(P_gridN)).rgb; s += dye.eval((uv - float2(r, r)) * float(P_gridN)).rgb;\n"
    "  s += dye.eval((uv + float2(r, -r)) * float(P_gridN)).rgb; s += dye.eval((uv - float2(r, -r)) * float(P_gridN)).rgb;\n"
    "  return s / 8.0;\n}\n"
    "float4 main(float2 xy) {\n"
    "  float N = float(P_gridN);\n"
    "  float2 screenUV = float2(xy.x / viewSize.x, 1.0 - xy.y / viewSize.y);\n"
    "  float2 uv = (screenUV - 0.5) * PP_fieldScale + 0.5;\n"
    "  float3 floorC = PP_veinFloor.rgb; float3 ceilC = PP_veinCeil.rgb;\n"
    "  float3 colour;\n"
    "  if (PP_streakTrailK > 0.0) {\n"
    "    float3 med = seed.eval(uv * N).rgb; float3 tr = trail.eval(uv * trailSize).rgb;\n"
    "    colour = 1.0 - exp(-(med * PP_exposure + tr * PP_streakTrailK));\n"
    "  } else if (PP_rorschachThreshold < 0.0) {\n"
    "    float2 muv = float2(0.5 - abs(uv.x - 0.5), uv.y);\n"
    "    float centre = bandF.eval(muv * N).y; float local = centre;\n"
    "    for (int k = 0; k < 8; k++) { float a = float(k) * 0.7853982;\n"
    "      local += bandF.eval((muv + 0.055 * float2(cos(a), sin(a))) * N).y; }\n"
    "    local /= 9.0;\n"
    "    float v = (centre - local) * 4.0 + 0.5 + ink_weather_value(muv);\n"
    "    float w = max(fwidth(v), 1e-5);\n"
    "    float ink = clamp((v + PP_rorschachThreshold) / (1.2 * w) + 0.5, 0.0, 1.0);\n"
    "    colour = mix(ceilC, floorC, ink);\n"
    "  } else if (PP_rorschachThreshold > 0.0) {\n"
    "    float2 muv = float2(0.5 - abs(uv.x - 0.5), uv.y);\n"
    "    float2 e = (float2(0.5 - abs(screenUV.x - 0.5), screenUV.y) - float2(0.5)) * float2(1.0, 0.78);\n"
    "    float env = 1.0 - smoothstep(0.24, 0.46, 1.15 * length(e));\n"
    "    float z = (ink_weather_value(muv) - PP_fieldMean) * PP_fieldInvStd;\n"
    "    float d = z - (-0.6 + 3.6 * (1.0 - env));\n"
    "    float ink = clamp(d / (1.2 * max(fwidth(d), 1e-5)) + 0.5, 0.0, 1.0);\n"
    "    colour = mix(ceilC, floorC, ink);\n"
    "  } else if (PP_asciiCell > 0.0) {\n"
    "    float cell = PP_asciiCell; float2 k = floor(uv / cell); float2 cuv = (k + 0.5) * cell;\n"
    "    float gi = ink_ascii_glyph(k, cuv);\n"
    "    float2 local = clamp((uv - cuv) / cell + 0.5, 0.0, 1.0);\n"
    "    local.y = 1.0 - local.y;\n"
    "    float2 auv = (float2(mod(gi, 5.0), floor(gi / 5.0)) + local) / float2(5.0, 2.0);\n"
    "    float m = ramp_tex.eval(auv * rampSize).r;\n"
    "    colour = mix(ceilC, floorC, m);\n"
    "  } else if (PP_medBright.w > 0.0) {\n"
    "    float pitch = PP_medBright.w;\n"
    "    float2 rp = float2(0.8660254 * uv.x + 0.5 * uv.y, -0.5 * uv.x + 0.8660254 * uv.y);\n"
    "    float2 k = floor(rp / pitch); float2 rc = (k + 0.5) * pitch;\n"
    "    float2 cuv = float2(0.8660254 * rc.x - 0.5 * rc.y, 0.5 * rc.x + 0.8660254 * rc.y);\n"
    "    float value = ink_halftone_value(k, cuv);\n"
    "    float r = 0.62 * pitch * value; float w = max(length(fwidth(uv)), 1e-6);\n"
    "    float ink = 1.0 - clamp((distance(uv, cuv) - r) / w, 0.0, 1.0);\n"
    "    colour = mix(ceilC, floorC, ink);\n"
    "  } else if (PP_bandCount > 0.0) {\n"
    "    float s = ink_weather_value(uv) * PP_bandCount; float band = fract(s);\n"
    "    float aa = clamp(min(band, 1.0 - band) / max(fwidth(s), 1e-5), 0.0, 1.0);\n"
    "    float amount = band < 0.5 ? 0.5 + 0.5 * aa : 0.5 - 0.5 * aa;\n"
    "    colour = mix(ceilC, floorC, amount);\n"
    "  } else if (PP_marbleThreshold > 0.0) {\n"
    "    float4 d = dye.eval(uv * N); float ink = d.a; float3 sd = seed.eval(uv * N).rgb;\n"
    "    float glow = min(PP_glowCap, ink * PP_glowScale);\n"
    "    float3 field = 1.0 - exp(-(sd + PP_medBright.rgb * glow) * PP_exposure);\n"
    "    float3 dyeRGB = 1.0 - exp(-d.rgb * PP_exposure);\n"
    "    field = mix(field, dyeRGB, PP_fieldDyeMix);\n"
    "    float3 veinC = clamp(d.rgb / max(0.15, ink), floorC, ceilC) * PP_marbleVeinGain;\n"
    "    float TH = PP_marbleThreshold;\n"
    "    float core = mix(PP_marbleCoreLo, PP_marbleCoreHi, smoothstep(TH, 3.0 * TH, ink));\n"
    "    float3 vein = 1.0 - exp(-veinC * core * PP_exposure);\n"
    "    float t = smoothstep(TH - PP_marbleAA, TH + PP_marbleAA, ink);\n"
    "    colour = mix(field, vein, t);\n"
    "    if (PP_marbleSheen > 0.0) colour = min(colour + PP_marbleSheen * eightTap(uv), float3(1.0));\n"
    "  } else {\n"
    "    float3 hdr = dye.eval(uv * N).rgb * PP_exposure + PP_bloom * eightTap(uv);\n"
    "    colour = 1.0 - exp(-hdr);\n"
    "  }\n"
    "  return float4(colour, 1.0);\n}\n";

// InkPassSource picks by position, so the order must agree with the effect numbers its callers
// use. Too many entries fail to compile, but too few leave null pointers at the end.
const char* const kSources[kInkEffectCount] = {
    kMediumSeed, kCurrent, kVelocityAdvect, kVelocitySmooth, kDyeSplat,  kVelocitySplat, kCurl,   kVorticity,
    kDivergence, kPressure, kProject,       kDyeAdvect,      kBandRelax, kTrailDecay,    kPresent,
};

// Has to equal the call inside ink_vhash exactly; if it does not, MakePortableInkSource finds
// nothing and returns the source unchanged.
constexpr const char* kHashSine = "sin(dot(p, float2(127.1, 311.7)))";
constexpr const char* kAccurateHashSine = "ink_accurate_sin(dot(p, float2(127.1, 311.7)))";

// The sine reduced by pi/2 in four parts, so large hash arguments keep their precision.
constexpr const char* kAccurateSineBlock =
    "float ink_sine_poly(float r) {\n"
    "  float z = r * r; float p = 1.6059044372074283e-10;\n"
    "  p = p * z - 2.5052107943679403e-8; p = p * z + 2.7557318844628753e-6;\n"
    "  p = p * z - 1.9841270113829523e-4; p = p * z + 8.333333767950535e-3;\n"
    "  p = p * z - 1.666666716337204e-1;\n  return r + (r * z) * p;\n}\n"
    "float ink_cosine_poly(float r) {\n"
    "  float z = r * r; float p = -1.147074536050896e-11;\n"
    "  p = p * z + 2.0876755879584152e-9; p = p * z - 2.755731998149713e-7;\n"
    "  p = p * z + 2.4801587642286904e-5; p = p * z - 1.3888889225199819e-3;\n"
    "  p = p * z + 4.16666679084301e-2; p = p * z - 5.0e-1;\n  return 1.0 + z * p;\n}\n"
    "float ink_accurate_sin(float x) {\n"
    "  float q = floor(x * 0.6366197723675814 + 0.5);\n"
    "  float r = x - q * 1.5625; r = r - q * 0.00830078125;\n"
    "  r = r + q * 0.0000045299530029296875; r = r - q * 0.00000007549789948768648;\n"
    "  int quadrant = int(q) & 3;\n"
    "  float value = (quadrant == 0 || quadrant == 2) ? ink_sine_poly(r) : ink_cosine_poly(r);\n"
    "  return quadrant < 2 ? value : -value;\n}\n";

// The version line the rewrite puts first when a source has none.
constexpr const char* kVersionLine = "#version 330\n";

// Sine for an argument already reduced to about -pi/4..pi/4; outside that range the error grows
// quickly. The steps and coefficients repeat ink_sine_poly in the shader block and must stay equal
// to them. Adding r last keeps small angles accurate.
float SinePoly(float r) {
    const float z = r * r;
    float p = 1.6059044372074283e-10f;
    p = p * z - 2.5052107943679403e-8f;
    p = p * z + 2.7557318844628753e-6f;
    p = p * z - 1.9841270113829523e-4f;
    p = p * z + 8.333333767950535e-3f;
    p = p * z - 1.666666716337204e-1f;
    return r + (r * z) * p;
}

// The cosine partner for the same reduced range, matching ink_cosine_poly. Adding the 1 last keeps
// the result close to exact near 0.
float CosinePoly(float r) {
    const float z = r * r;
    float p = -1.147074536050896e-11f;
    p = p * z + 2.0876755879584152e-9f;
    p = p * z - 2.755731998149713e-7f;
    p = p * z + 2.4801587642286904e-5f;
    p = p * z - 1.3888889225199819e-3f;
    p = p * z + 4.16666679084301e-2f;
    p = p * z - 5.0e-1f;
    return 1.0f + z * p;
}

// Rounds down rather than towards zero, as the shader's fract does: -0.25 gives 0.75, where a cast
// to int would give -0.25.
float Fract(float v) { return v - std::floor(v); }

// The large factor magnifies tiny differences in the sine, so single values can differ from those
// on a graphics device; the estimate needs only their spread.
float Hash(float x, float y) { return Fract(std::sin(x * 127.1f + y * 311.7f) * 43758.5453f); }

// Blends the four corner hashes with the shader's smooth weights. The weight's slope is 0 at both
// ends, so neighbouring cells join without a crease: fx = 0.25 gives 0.15625, and 0.5 gives 0.5.
float ValueNoise(float x, float y) {
    const float ix = std::floor(x), iy = std::floor(y);
    const float fx = x - ix, fy = y - iy;
    const float ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
    const float a = Hash(ix, iy), b = Hash(ix + 1, iy), c = Hash(ix, iy + 1), d = Hash(ix + 1, iy + 1);
    const float lo = a + (b - a) * ux, hi = c + (d - c) * ux;
    return lo + (hi - lo) * uy;
}

// The estimate's octave map is the transpose of the program's, as the look was tuned with.
float FbmRotTransposed(float x, float y) {
    float s = 0, a = 0.5f;
    for (int o = 0; o < 4; ++o) {
        s += a * ValueNoise(x, y);
        a *= 0.5f;
        // Both coordinates are worked out before either is stored, because ny still needs the old
        // x.
        const float nx = 2 * (0.8508f * x + 0.5255f * y), ny = 2 * (-0.5255f * x + 0.8508f * y);
        x = nx;
        y = ny;
    }
    return s;
}

} // namespace

// An index outside the table gives an empty string instead of a read past its end. The text is
// static, so the caller must not free it.
const char* InkPassSource(int index) {
    return index >= 0 && index < kInkEffectCount ? kSources[index] : "";
}

// Writes the choice of look into the text as constants, so a compiler can drop the branches and
// reads of the others. Mode counts the tests below from 0: 3, for example, makes the character
// grid's test true and the six others false. A mode outside 0..6 turns them all off and leaves the
// final branch, the exposed dye with bloom.
std::string InkPresentSourceFor(int mode, bool sheen, bool bakedCells) {
    // The presentation's tests of the look, in the order it makes them.
    static constexpr const char* kLookTests[] = {
        "if (PP_streakTrailK > 0.0)",       "if (PP_rorschachThreshold < 0.0)",
        "if (PP_rorschachThreshold > 0.0)", "if (PP_asciiCell > 0.0)",
        "if (PP_medBright.w > 0.0)",        "if (PP_bandCount > 0.0)",
        "if (PP_marbleThreshold > 0.0)"};
    // This test sits inside the marble branch, so sheen has an effect only with mode 6.
    constexpr const char* kSheenTest = "if (PP_marbleSheen > 0.0)";
    std::string out = kPresent;
    // Replaces the first match only, which is enough because each test occurs once in kPresent. A
    // test reworded there is no longer found and stays a live uniform test, so the two texts must
    // be edited together.
    const auto fix = [&out](const std::string& test, bool holds) {
        const std::size_t at = out.find(test);
        if (at != std::string::npos)
            out.replace(at, test.size(), holds ? "if (true)" : "if (false)");
    };
    // The tests form one else-if chain, so a single true constant settles the look whatever the
    // uniforms hold.
    for (int i = 0; i < int(std::size(kLookTests)); ++i)
        fix(kLookTests[i], i == mode);
    fix(kSheenTest, sheen);
    if (bakedCells) {
        // Expands the macro that kPresent was built from, so the text is sure to be found. The
        // result of the search is not checked, so kPresent has to go on including INK_CELL_LOOKS
        // unaltered.
        const std::string from = INK_CELL_LOOKS;
        out.replace(out.find(from), from.size(), INK_BAKED_CELL_LOOKS);
    }
    return out;
}

// Builds the cells pass from the beginning of the presentation, so both work out the weather with
// the same code and uniforms. The target then holds one value per cell instead of the noise being
// evaluated at every pixel.
std::string InkWeatherCellsSource(bool halftone) {
    const std::string present = kPresent;
    std::string main = INK_CELLS_MAIN;
    const std::string look = "INK_CELLS_LOOK";
    // The placeholder sits inside a string literal, where the preprocessor does not expand it, so
    // it is filled in here. For the halftone the inserted call turns the cell centre back by 30
    // degrees into uv, undoing the turn the presentation applies before it picks a cell.
    main.replace(main.find(look), look.size(), halftone ? INK_HALFTONE_CELL : INK_ASCII_CELL);
    // Everything up to the looks' functions: the uniforms, the noise and the weather.
    const std::string from = "float3 eightTap";
    // The cut falls at the definition of eightTap, directly after the looks' functions. A function
    // placed before it joins this pass too; if the marker were renamed, the whole presentation
    // would be kept and main defined twice.
    return present.substr(0, present.find(from)) + main;
}

// Swaps the hash's built-in sine for the polynomial one, so the noise depends less on how a device
// computes sine. Give it a source that has not been through here yet: the new call still contains
// the old text, so a second run would change the name again.
std::string MakePortableInkSource(const std::string& source) {
    std::string out = source;
    const std::string from = kHashSine, to = kAccurateHashSine;
    bool replaced = false;
    // The search resumes after the inserted text. Starting at the same place would find the old
    // call inside ink_accurate_sin and never end.
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
        out.replace(at, from.size(), to);
        replaced = true;
    }
    // A program without the hash needs no extra functions and comes back as it was.
    if (!replaced)
        return out;
    const std::size_t version = out.find("#version");
    // The directive has to come before any code, so it is added ahead of the sine functions rather
    // than after them.
    if (version == std::string::npos)
        return kVersionLine + std::string(kAccurateSineBlock) + out;
    const std::size_t lineEnd = out.find('\n', version);
    if (lineEnd == std::string::npos)
        return kAccurateSineBlock + out;
    // Placed right after the directive, the functions are defined before ink_vhash calls them, and
    // the directive keeps its place in front.
    out.insert(lineEnd + 1, kAccurateSineBlock);
    return out;
}

// The same block that MakePortableInkSource inserts, for use on its own; it carries no version
// directive and no uniforms.
const char* InkAccurateSineSource() { return kAccurateSineBlock; }

// The C++ twin of ink_accurate_sin, step for step. For x = 3, q is 2 and r is about -0.1416;
// quadrant 2 takes the sine and negates it, giving 0.1411. The argument must be small enough for q
// to fit an int.
float InkAccurateSin(float x) {
    const float q = std::floor(x * 0.6366197723675814f + 0.5f);
    // The four parts add up to pi/2. The first two have few binary digits, so their products with
    // a moderate q are exact and the large subtractions lose nothing; the small parts then correct
    // the rest. Merging them into one constant, or reordering them, would bring back the rounding
    // error.
    float r = x - q * 1.5625f;
    r = r - q * 0.00830078125f;
    r = r + q * 0.0000045299530029296875f;
    r = r - q * 0.00000007549789948768648f;
    // The mask also works for negative q: x = -1.5 gives q = -1, which becomes quadrant 3, and
    // minus the cosine of 0.0708 is -0.9975.
    const int quadrant = int(q) & 3;
    const float value = (quadrant == 0 || quadrant == 2) ? SinePoly(r) : CosinePoly(r);
    return quadrant < 2 ? value : -value;
}

// Samples the weather noise over the visible part of the field and returns its mean and the
// inverse of its standard deviation, the form in which the presentation scales a value: (value -
// mean) * inverse. Ink, the flow's offset and PP_weatherMix are left out, so the result describes
// the bare noise. Clock, rate and scale should be those the shader gets, as they decide which part
// of the noise is in view.
std::pair<float, float> EstimateInkFieldStats(float clock, float rate, float scale, float aspect) {
    // The floor also catches 0 and negative ratios, so the division below is always by at least
    // 0.05.
    const float a = std::max(aspect, 0.05f);
    // The longer side spans the full field and the shorter one a centred share: a ratio of 2 gives
    // 1 and 0.5, a ratio of 0.5 gives 0.5 and 1.
    const float fsx = std::min(a, 1.0f), fsy = std::min(1 / a, 1.0f);
    const float tt = clock * rate;
    // The drift, warp and offset constants from here on repeat ink_weather_value; a change on one
    // side shifts the estimate away from what is drawn.
    const float driftX = 0.015f * tt, driftY = -0.0084f * tt;
    const float slowX = 0.0042f * tt, slowY = 0.0032f * tt;
    // The cost grows with the square of this: 400 points, each with three noise sums of 16 hashes,
    // make 19200 sines per call.
    constexpr int kSide = 20;
    // Kept in double because the variance is a small difference between two larger numbers.
    double sum = 0, squares = 0;
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
            // Takes the middle of each sample square and scales about the centre: with a share of
            // 0.5 the points run from 0.2625 to 0.7375.
            const float ux = ((i + 0.5f) / kSide - 0.5f) * fsx + 0.5f;
            const float uy = ((j + 0.5f) / kSide - 0.5f) * fsy + 0.5f;
            const float qx = ux * 2.1f * scale + driftX, qy = uy * 2.1f * scale + driftY;
            // The offset goes on both coordinates, because the shader adds a single number to a
            // vector. The second component uses another offset and the opposite slow drift, so the
            // two warps do not move together.
            const float wx = FbmRotTransposed(0.52f * qx + slowX + 11.3f, 0.52f * qy + slowY + 11.3f) - 0.5f;
            const float wy = FbmRotTransposed(0.52f * qx - slowX + 41.7f, 0.52f * qy - slowY + 41.7f) - 0.5f;
            const float v = FbmRotTransposed(qx + 0.85f * wx, qy + 0.85f * wy);
            sum += v;
            squares += double(v) * v;
        }
    }
    const double mean = sum / (kSide * kSide);
    // Rounding can push the difference to 0 or just below for a nearly flat field. The floor keeps
    // the square root valid and limits the returned inverse to about 10000.
    const double variance = std::max(squares / (kSide * kSide) - mean * mean, 1e-8);
    return {float(mean), float(1 / std::sqrt(variance))};
}
