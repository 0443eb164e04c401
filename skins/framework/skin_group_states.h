#pragma once
// The canvas skins' states that touch reaches: the touch waves of Cymatic Basin and Tidal Glass,
// and the vanes of Nacre Mobile. Their painters add what they draw from.
#include <array>
#include <cstdint>

struct TouchRipple {
    float x = 0.5f;
    float y = 0.5f;
    float age = 0.0f;       // seconds
    float amplitude = 0.0f; // 0 for a ripple never written
};

inline constexpr int kTouchRipples = 8;
inline constexpr int kTouchSideRipples = 7; // the touch side writes ripples 0..6 in turn

struct TouchWaveState {
    std::array<TouchRipple, kTouchRipples> ripples{};
    float touchX = 0.5f;
    float touchY = 0.5f;
    float strength = 0.0f;
    float aspect = 1.0f;
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    bool dragging = false;
    bool clockValid = false;
    double lastTime = 0.0; // meaningful while clockValid
    std::uint32_t touchRippleCounter = 0;
    float dragTravel = 0.0f;
    // The note ripple's bookkeeping: which slots were seen with which serial word.
    bool noteListValidBefore = false;
    std::array<std::uint8_t, 16> slotSeen{};
    std::array<std::int32_t, 16> slotSerial{};
    double lastNoteRippleTime = -10.0;
    float noteRippleRow = 0.5f;
};

inline constexpr int kNoteRipple = 7; // the ripple new notes write

inline constexpr int kNacreVanes = 11;
inline constexpr int kNacreHitPoints = 97; // points 0..96 along each vane
inline constexpr int kNacreModes = 3;

struct NacreVane {
    float swingAngle = 0.0f;
    float swingVelocity = 0.0f;
    float energy = 0.0f;
    float bend = 0.0f;
    float twist = 0.0f;
    float phase = 0.0f;
    float shimmer = 0.0f;
    std::array<float, kNacreModes> modeAmplitude{}; // bend velocity of modes 1..3
};
static_assert(sizeof(NacreVane) == 10 * sizeof(float));

struct NacreHitPoint {
    float x = 0.0f; // fractions of the visual
    float y = 0.0f;
};

struct NacreMobileState {
    std::array<NacreVane, kNacreVanes> vanes{};
    std::array<std::array<NacreHitPoint, kNacreHitPoints>, kNacreVanes> hitPoints{};
    bool hitPointsValid = false; // hitPoints hold a drawn frame
    float twist = 0.0f;
    float tilt = 0.0f;
    float flingX = 0.0f;
    float flingY = 0.0f;
    bool touched = false;   // a tap landed
    bool touchDown = false; // a press is on the mobile; the drag runs only while it is set
    float touchX = 0.5f;
    float touchY = 0.5f;
    float touchStrength = 0.0f;
    float aspect = 1.0f;
    float pluckPosition = 0.5f;
    std::int32_t lastVane = 0;
    std::int32_t secondIndex = 0;
    std::int64_t touchTime = 0;
};
