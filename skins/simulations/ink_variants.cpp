/*
 * Holds the parameter rows of the ink skins and derives their look from them. Each row starts from
 * the defaults and overrides what it needs, directly or through the helpers, so an unset field
 * keeps its default. GetInkVariantParams returns the bare row, LoadInkVariant fills in a missing
 * ribbon drive, and SelectInkPresentMode reads the look from which fields are set, so changing one
 * of those values can change the look as well as tune it.
 */
#include "skins/simulations/ink_variants.h"

namespace {

constexpr InkRgb kPaper{0.955f, 0.95f, 0.94f};
constexpr InkRgb kInk{0.055f, 0.055f, 0.058f};

void SetMedium(InkVariantParams& p, InkRgb deep, InkRgb bright, InkRgb accent) {
    p.mediumDeep = deep;
    p.mediumBright = bright;
    p.mediumAccent = accent;
}

// BuildInkSplats spreads grains over voices 0 to 3 by hue and colours notes from between voices 2
// and 3. The last argument is the drag splat's dye amount, so 0 makes a drag push without
// colouring.
void SetVoices(InkVariantParams& p, InkRgb c0, InkRgb c1, InkRgb c2, InkRgb c3, float tr, float tg, float tb,
               float ta) {
    p.voice0 = c0;
    p.voice1 = c1;
    p.voice2 = c2;
    p.voice3 = c3;
    p.touchColour[0] = tr;
    p.touchColour[1] = tg;
    p.touchColour[2] = tb;
    p.touchColour[3] = ta;
}

// An acceleration of 0 makes AdvanceInkParticle measure plain speed against speedScale: with 26, a
// particle at 13 cells per second reads 0.5. Above 0 it measures the change in velocity, and
// speedScale goes unread there.
void SetRibbon(InkVariantParams& p, float trailKeep, float intensity, float speedScale, float threshold,
               float acceleration, float trailGain, float width, InkRgb low, InkRgb mid, InkRgb high) {
    p.ribbon = true;
    p.trailKeep = trailKeep;
    p.ribbonIntensity = intensity;
    p.ribbonSpeedScale = speedScale;
    p.ribbonThreshold = threshold;
    p.ribbonAcceleration = acceleration;
    p.trailGain = trailGain;
    p.ribbonWidth = width;
    p.ribbonLow = low;
    p.ribbonMid = mid;
    p.ribbonHigh = high;
}

InkVariantParams IndigoRow() {
    InkVariantParams p = InkVariantParams::Defaults();
    SetMedium(p, {0.006f, 0.018f, 0.09f}, {0.028f, 0.085f, 0.23f}, {0.008f, 0.09f, 0.15f});
    SetVoices(p, {0.06f, 0.1f, 0.5f}, {0.12f, 0.32f, 0.95f}, {0.22f, 0.62f, 1}, {0.55f, 0.92f, 1}, 0.4f, 0.62f,
              1, 0.05f);
    p.exposure = 2;
    p.bloom = 1;
    p.marbleThreshold = 0.3f;
    p.marbleCoreLo = 1;
    p.marbleCoreHi = 1.6f;
    p.marbleVeinGain = 1.2f;
    p.marbleSheen = 0.5f;
    return p;
}

// Grains run from ink to paper, with the lowest third of the hue pure ink, while notes are pure
// paper because voices 2 and 3 are equal. At 0.982 per 1/30 s, velocity falls to about 0.58 in a
// second.
InkVariantParams BandsRow() {
    InkVariantParams p = InkVariantParams::Defaults();
    SetMedium(p, kPaper, kPaper, kPaper);
    SetVoices(p, kInk, kInk, kPaper, kPaper, 0, 0, 0, 0);
    p.exposure = 1;
    p.inkKeep = 0.999f;
    p.velocityKeep = 0.982f;
    p.currentStrength = 7.5f;
    p.currentTurbulence = 0.35f;
    p.vorticity = 6;
    p.splatRadiusScale = 2.8f;
    p.bandCount = 9;
    p.bandRelaxTime = 0.75f;
    p.bandWarpGain = 0.003f;
    return p;
}

// Leaves the voices and touch colour at zero, so a caller must follow with SetVoices or its splats
// are black.
InkVariantParams MarbleRow(InkRgb deep, InkRgb bright, InkRgb accent) {
    InkVariantParams p = InkVariantParams::Defaults();
    SetMedium(p, deep, bright, accent);
    p.exposure = 2;
    p.marbleThreshold = 0.3f;
    return p;
}

} // namespace

InkVariantParams GetInkVariantParams(int skin) {
    InkVariantParams p = InkVariantParams::Defaults();
    switch (skin) {
    case 1:
        SetMedium(p, {0.01f, 0.03f, 0.115f}, {0.03f, 0.08f, 0.23f}, {0.012f, 0.085f, 0.135f});
        SetVoices(p, {0, 0.3f, 0.28f}, {0.15f, 0.7f, 0.25f}, {0.45f, 0.78f, 0.22f}, {0.8f, 0.85f, 0.2f}, 0.2f, 0.5f,
                  0.45f, 0.05f);
        p.exposure = 1.6f;
        p.velocityKeep = 0.995f;
        p.currentStrength = 22;
        p.currentTurbulence = 1.4f;
        // The ribbon colours repeat voices 0, 1 and 3, as in the other ribbon rows. Sound adds no
        // dye on these skins, so the streaks show a palette change only if it is made here too.
        SetRibbon(p, 0.985f, 0.26f, 26, 0.07f, 0, 2.4f, 4, {0, 0.3f, 0.28f}, {0.15f, 0.7f, 0.25f},
                  {0.8f, 0.85f, 0.2f});
        return p;
    case 12:
        return BandsRow();
    case 21:
        p = MarbleRow({0.82f, 0.078f, 0.068f}, {1.15f, 0.17f, 0.14f}, {0.68f, 0.052f, 0.05f});
        SetVoices(p, {1, 0.72f, 0.66f}, {1.05f, 0.85f, 0.78f}, {1.1f, 0.95f, 0.9f}, {1.2f, 1.1f, 1.02f}, 1, 0.93f,
                  0.88f, 0.06f);
        p.exposure = 1.9f;
        p.bloom = 0.7f;
        p.velocityKeep = 0.993f;
        p.currentStrength = 28;
        p.currentTurbulence = 0.45f;
        p.smoothingSteps = 4;
        p.vorticity = 16;
        p.splatRadiusScale = 1.3f;
        p.currentDrive = 0.02f;
        return p;
    case 22:
        p = MarbleRow({0.008f, 0.01f, 0.012f}, {0.03f, 0.038f, 0.046f}, {0.012f, 0.03f, 0.028f});
        SetVoices(p, {0.035f, 0.04f, 0.05f}, {0.07f, 0.08f, 0.1f}, {0.13f, 0.15f, 0.19f}, {0.42f, 0.47f, 0.58f},
                  0.3f, 0.34f, 0.42f, 0.04f);
        p.exposure = 1.5f;
        p.bloom = 1.6f;
        p.marbleCoreLo = 1.1f;
        p.marbleCoreHi = 1.9f;
        p.marbleVeinGain = 1.5f;
        p.marbleSheen = 0.8f;
        p.velocityKeep = 0.993f;
        p.currentStrength = 13;
        p.currentTurbulence = 0.45f;
        return p;
    case 23:
        p = MarbleRow({0.62f, 0.34f, 0.055f}, {0.9f, 0.58f, 0.17f}, {0.5f, 0.23f, 0.035f});
        SetVoices(p, {1, 0.82f, 0.5f}, {1, 0.9f, 0.66f}, {1, 0.96f, 0.82f}, {1.1f, 1.06f, 0.98f}, 1, 0.95f, 0.85f,
                  0.06f);
        p.bloom = 0.8f;
        p.currentStrength = 16;
        p.currentTurbulence = 0.55f;
        return p;
    case 24:
        SetMedium(p, {0.004f, 0.01f, 0.03f}, {0.012f, 0.03f, 0.075f}, {0.005f, 0.028f, 0.045f});
        SetVoices(p, {0, 0.1f, 0.12f}, {0, 0.5f, 0.55f}, {0.2f, 0.75f, 0.72f}, {0.45f, 1, 0.9f}, 0.1f, 0.45f, 0.5f,
                  0.05f);
        p.exposure = 1.3f;
        p.velocityKeep = 0.995f;
        p.currentStrength = 22;
        p.currentTurbulence = 1.4f;
        // The one row that streaks by acceleration: at a step of 1/30 s, a velocity change of 0.15
        // reads 0.15 / 0.3 = 0.5, and 0.3 or more reads 1.
        SetRibbon(p, 0.982f, 0.3f, 26, 0.06f, 0.3f, 3, 1.4f, {0, 0.1f, 0.12f}, {0, 0.5f, 0.55f}, {0.45f, 1, 0.9f});
        return p;
    case 25:
        SetMedium(p, {0.012f, 0.01f, 0.055f}, {0.045f, 0.04f, 0.14f}, {0.025f, 0.018f, 0.09f});
        SetVoices(p, {0.1f, 0.13f, 0.18f}, {0.38f, 0.55f, 0.65f}, {0.65f, 0.75f, 0.82f}, {0.95f, 0.98f, 1}, 0.6f,
                  0.7f, 0.85f, 0.05f);
        p.exposure = 1.5f;
        p.velocityKeep = 0.996f;
        p.currentStrength = 30;
        p.currentTurbulence = 2;
        p.smoothingSteps = 1;
        SetRibbon(p, 0.955f, 0.22f, 40, 0.06f, 0, 2.6f, 3, {0.1f, 0.13f, 0.18f}, {0.38f, 0.55f, 0.65f},
                  {0.95f, 0.98f, 1});
        return p;
    case 26:
        SetMedium(p, {0.016f, 0.008f, 0.006f}, {0.055f, 0.02f, 0.014f}, {0.085f, 0.016f, 0.008f});
        SetVoices(p, {0.16f, 0.02f, 0}, {0.8f, 0.2f, 0.02f}, {0.95f, 0.5f, 0.15f}, {1, 0.85f, 0.45f}, 0.9f, 0.35f,
                  0.08f, 0.05f);
        p.exposure = 1.5f;
        p.velocityKeep = 0.992f;
        p.currentStrength = 10;
        p.currentTurbulence = 0.9f;
        p.smoothingSteps = 4;
        SetRibbon(p, 0.99f, 0.32f, 14, 0.05f, 0, 2.3f, 4.5f, {0.16f, 0.02f, 0}, {0.8f, 0.2f, 0.02f},
                  {1, 0.85f, 0.45f});
        return p;
    case 28:
    case 29:
    case 30:
    case 31:
        p = BandsRow();
        // Cleared so that these rows take their look from the field set below; the other Bands
        // values stay unless overridden.
        p.bandCount = 0;
        break;
    default:
        return IndigoRow();
    }
    // The field rows built on Bands.
    switch (skin) {
    case 28:
        p.inkTerm = 1.5f;
        p.bandRelaxTime = 0.25f;
        p.bandWarpGain = 0.008f;
        p.halftonePitch = 0.014f;
        p.weatherRate = 10;
        p.inkZeroMean = 1;
        break;
    case 29:
        p.splatRadiusScale = 1.6f;
        p.inkTerm = 0.8f;
        p.bandRelaxTime = 1.2f;
        p.rorschachThreshold = 1;
        p.weatherRate = 0.15f;
        p.inkZeroMean = 1;
        break;
    case 30:
        // Swaps the voices of Bands: low hues now give paper, and notes give ink.
        SetVoices(p, kPaper, kPaper, kInk, kInk, 0, 0, 0, 0);
        p.inkTerm = 0.6f;
        p.inkZeroMean = 1;
        p.weatherScale = 1.4f;
        p.asciiCell = 0.02f;
        break;
    // Only 31 can arrive here, since every index outside 28 to 31 has already returned.
    default: // 31
        p.splatRadiusScale = 1.1f;
        p.inkTerm = 0;
        // The sign picks the look: below 0 is the wall, above 0 the blot, and 0 neither.
        p.rorschachThreshold = -0.5f;
        p.weatherRate = 0.2f;
        p.weatherMix = 0.05f;
        break;
    }
    return p;
}

InkVariantParams LoadInkVariant(int skin) {
    InkVariantParams p = GetInkVariantParams(skin);
    // The exact compare works because an unset drive is the literal default 0. It also means a
    // ribbon row cannot ask for no drive by setting 0.
    if (p.ribbon && p.currentDrive == 0) {
        p.currentDrive = 0.012f;
    }
    return p;
}

// The first test that holds wins, so a row with several look fields set gets the earliest one. The
// order must match the enum and the presentation's own chain of tests, whose places are counted 0
// to 7.
InkPresentMode SelectInkPresentMode(const InkVariantParams& p) {
    // The ribbon flag is needed as well, because trailGain defaults to 2.4 and is above 0 in rows
    // without ribbons.
    if (p.ribbon && p.trailGain > 0)
        return InkPresentMode::kStreak;
    if (p.rorschachThreshold < 0)
        return InkPresentMode::kRorschachWall;
    if (p.rorschachThreshold > 0)
        return InkPresentMode::kRorschachBlot;
    if (p.asciiCell > 0)
        return InkPresentMode::kAscii;
    if (p.halftonePitch > 0)
        return InkPresentMode::kHalftone;
    if (p.bandCount > 0)
        return InkPresentMode::kBands;
    if (p.marbleThreshold > 0)
        return InkPresentMode::kMarble;
    return InkPresentMode::kPlain;
}
