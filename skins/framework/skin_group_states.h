#pragma once
// The canvas skins' states that touch reaches: the touch waves of Cymatic Basin and Tidal Glass,
// and the vanes of Nacre Mobile. Their painters add what they draw from.
#include <array>
#include <cstdint>
#include <vector>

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
    float swing = 0.0f;         // pendulum angle, -0.48..0.48 rad
    float swingVelocity = 0.0f; // rad/s
    float energy = 0.0f;        // brightness added by plucks and notes, 0..1
    float tone = 0.5f;          // colour tone from the pitch of the last note on the vane
    std::array<float, kNacreModes> bend{};         // bending mode amplitudes, -0.18..0.18
    std::array<float, kNacreModes> bendVelocity{}; // their velocities
};
static_assert(sizeof(NacreVane) == 10 * sizeof(float));

struct NacreHitPoint {
    float x = 0.0f; // fractions of the visual
    float y = 0.0f;
};

inline constexpr int kNacreWavePoints = 97;
inline constexpr int kNacreNoteSlots = 16;

struct NacreMobileState {
    std::array<NacreVane, kNacreVanes> vanes{};
    std::array<float, kNacreWavePoints> wave{}; // smoothed waveform along the vanes
    // The painter's software raster, kept between frames (released by a reset).
    std::vector<float> rasterDepth;           // one 1 / (eye distance) a sample, 0 = empty
    std::vector<std::uint32_t> rasterColour;  // ARGB a sample, alpha 0 = empty
    std::vector<std::uint32_t> rasterBitmap;  // the resolved image, premultiplied RGBA bytes
    std::int32_t rasterWidth = 0;
    std::int32_t rasterHeight = 0;
    std::array<std::array<NacreHitPoint, kNacreHitPoints>, kNacreVanes> hitPoints{};
    std::array<std::uint8_t, kNacreNoteSlots> noteSeen{};
    std::array<std::uint8_t, kNacreNoteSlots> noteHeld{};
    std::array<std::int32_t, kNacreNoteSlots> noteSerial{};
    bool clockValid = false;
    bool touchDown = false;      // a press is on the mobile; the drag runs only while it is set
    bool hitPointsValid = false; // hitPoints hold a drawn frame
    double lastTime = 0.0;
    float level = 0.0f; // smoothed audio level
    float twist = 0.0f; // drag offsets of the view
    float tilt = 0.0f;
    float flingX = 0.0f; // drag velocity that keeps turning the view after a release
    float flingY = 0.0f;
    float twistSmooth = 0.0f;
    float tiltSmooth = 0.0f;
    float touchX = 0.5f;
    float touchY = 0.5f;
    float aspect = 1.0f;
    float pluckPosition = 0.5f;
    std::int32_t lastVane = 0;
    // The tap's record.
    bool touched = false;
    float touchStrength = 0.0f;
    std::int32_t secondIndex = 0;
    std::int64_t touchTime = 0;
};
