#pragma once
// The ink family's per-skin parameter rows: medium and voice colours, fading, current, vorticity,
// splat size, bands, ribbons and the values that pick and tune the presentation look.

struct InkRgb {
    float r = 0, g = 0, b = 0;
};

struct InkVariantParams {
    InkRgb mediumDeep, mediumBright, mediumAccent;
    InkRgb voice0, voice1, voice2, voice3;
    float touchColour[4] = {0, 0, 0, 0}; // rgb and dye amount of the drag splat
    float exposure = 0;
    float bloom = 0;
    float marbleThreshold = 0;
    float marbleAA = 0.05f;
    float inkKeep = 0.9985f; // per 1/30 s
    float inkReplenishScale = 0.3f;
    float marbleCoreLo = 0.85f;
    float marbleCoreHi = 1.2f;
    float marbleVeinGain = 1;
    float marbleSheen = 0;
    bool ribbon = false;
    float velocityKeep = 0.99f; // per 1/30 s
    float currentStrength = 18;
    float currentTurbulence = 0.6f;
    int smoothingSteps = 2; // per 1/30 s
    float trailKeep = 0.985f;
    float ribbonIntensity = 0.26f;
    float ribbonSpeedScale = 26;
    float ribbonThreshold = 0.07f;
    float ribbonAcceleration = 0;
    float trailGain = 2.4f;
    float ribbonWidth = 4; // in 1/1024 of the trail side
    InkRgb ribbonLow{0, 0.3f, 0.28f}, ribbonMid{0.15f, 0.7f, 0.25f}, ribbonHigh{0.8f, 0.85f, 0.2f};
    float vorticity = 10;
    float splatRadiusScale = 1;
    float bandCount = 0;
    float inkTerm = 0.0425f;
    float bandRelaxTime = 0; // seconds
    float bandWarpGain = 0;
    float bandWarpTime = 2; // seconds
    float halftonePitch = 0;
    float rorschachThreshold = 0;
    float weatherRate = 1;
    float inkZeroMean = 0;
    float weatherMix = 1;
    float weatherScale = 1;
    float asciiCell = 0;
    float currentDrive = 0; // per 1/30 s

    static InkVariantParams Defaults() { return {}; }
};

// The row of a skin; any index without its own row gets Indigo Ink's (20).
InkVariantParams GetInkVariantParams(int skin);
// The row as the renderer keeps it: a ribbon row without a current drive runs with 0.012.
InkVariantParams LoadInkVariant(int skin);

// The presentation looks, in the order the presentation pass tests them.
enum class InkPresentMode { kStreak, kRorschachWall, kRorschachBlot, kAscii, kHalftone, kBands, kMarble, kPlain };
InkPresentMode SelectInkPresentMode(const InkVariantParams& p);
