#include "phonetics/beatbox.h"

#include "phonetics/consonant_gesture.h"
#include "phonetics/consonant_inventory.h"

#include <algorithm>
#include <array>

namespace velodrae::phonetics {
namespace {

// A beat sound is struck harder than a sung consonant: its gestures move faster.
constexpr double kGestureStrength = 6.0;
constexpr double kBreathAttack = 0.005;
constexpr double kBreathRelease = 0.03;
constexpr double kOpenGlottis = 0.3; // the planner's voiceless opening: noise, no voice
constexpr double kGlottisWeight = 6.0;
constexpr double kPitchWeight = 4.0;
constexpr double kVelumOpen = 0.45;
constexpr double kVelumWeight = 4.0;

// Built-in symbols only, so the lookup always succeeds; a missing one would just leave the gesture out.
void Consonant(std::string_view symbol, double start, double end, std::string_view label,
               std::vector<Segment>& out) {
    if (const ConsonantEntry* entry = consonant_entry(symbol)) {
        push_consonant_gesture(*entry, *entry, start, end, kGestureStrength, label, out);
    }
}

void Breath(double end, double level, std::string_view label, std::vector<Segment>& out) {
    Segment breath = make_segment(0.0, end, kBreathAttack, kBreathRelease, 1.0, label);
    breath.targets[kBreath] = level;
    out.push_back(breath);
}

void OpenGlottis(double end, std::string_view label, std::vector<Segment>& out) {
    Segment open = make_segment(0.0, end, kBreathAttack, 0.02, kGlottisWeight, label);
    open.targets[kGlottalOpening] = kOpenGlottis;
    out.push_back(open);
}

void Voice(double end, double pitchHz, std::string_view label, std::vector<Segment>& out) {
    Segment voice = make_segment(0.0, end, kBreathAttack, kBreathRelease, kPitchWeight, label);
    voice.targets[kPitch] = pitchHz;
    out.push_back(voice);
}

void Kick(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    Consonant("b", 0.0, 0.03, "Kick", out);
    Voice(0.06, r.pitch_hz, "Kick", out);
    Breath(0.08, r.level, "Kick", out);
}

// A stop released into a hiss on an open glottis: the cymbals and snares.
void StopIntoHiss(std::string_view stop, std::string_view hiss, double releaseS, double endS, double level,
                  std::string_view label, std::vector<Segment>& out) {
    Consonant(stop, 0.0, releaseS, label, out);
    Consonant(hiss, releaseS, endS, label, out);
    OpenGlottis(endS, label, out);
    Breath(endS, level, label, out);
}

void HiHat(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    StopIntoHiss("t", "s", 0.015, 0.06, r.level, "Hi-hat", out);
}

void OpenHat(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    StopIntoHiss("t", "s", 0.015, std::clamp(0.8 * r.length_s, 0.1, 0.6), r.level, "Open hat", out);
}

void Snare(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    StopIntoHiss("p", "f", 0.02, 0.1, r.level, "Snare", out);
}

// Pressure builds behind a brief closure on an open glottis and is let go at once: a click.
void Click(std::string_view stop, double releaseS, double endS, double level, std::string_view label,
           std::vector<Segment>& out) {
    Consonant(stop, 0.0, releaseS, label, out);
    OpenGlottis(endS, label, out);
    Breath(endS, level, label, out);
}

void Rimshot(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    Click("k", 0.02, 0.05, r.level, "Rimshot", out);
}

// The voice cannot breathe in; a velar release into a soft lateral hiss stands for the inward pull.
void InwardSnare(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    StopIntoHiss("k", "ɬ", 0.025, 0.09, 0.6 * r.level, "Inward snare", out);
}

void TongueClick(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    Click("t", 0.02, 0.03, 0.7 * r.level, "Tongue click", out);
}

void LipPop(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    Click("p", 0.02, 0.03, 0.7 * r.level, "Lip pop", out);
}

void Crash(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    StopIntoHiss("k", "ʃ", 0.02, std::clamp(r.length_s, 0.15, 1.0), r.level, "Crash", out);
}

void Hum(double, double, const BeatboxRequest& r, std::vector<Segment>& out) {
    const double end = std::max(r.length_s, 0.05);
    Consonant("m", 0.0, end, "Hum", out);
    Segment velum = make_segment(0.0, end, 0.02, 0.03, kVelumWeight, "Hum");
    velum.targets[kVelum] = kVelumOpen;
    out.push_back(velum);
    Voice(end, r.pitch_hz, "Hum", out);
    Breath(end, r.level, "Hum", out);
}

// The builders take the voice shape as the table's interface asks; the built-in consonant targets
// serve every voice, and blending them per voice would allocate on the audio thread.
constexpr std::array<BeatboxSound, 10> kSounds = {{
    {"B", "Kick", "a voiced lip burst, low", 0.01, Kick, 1, 0},
    {"t", "Hi-hat", "a short tick into a hiss", -0.005, HiHat, 0, 0},
    {"tss", "Open hat", "a tick into a long hiss", -0.005, OpenHat, 0, 1},
    {"Pf", "Snare", "a lip burst into a lip-teeth hiss", 0.018, Snare, 0, 0},
    {"K", "Rimshot", "a dry velar click", -0.0165, Rimshot, 0, 0},
    {"^K", "Inward snare", "a velar click into a lateral hiss", -0.014, InwardSnare, 0, 0},
    {"!", "Tongue click", "a tongue click off the ridge", -0.007, TongueClick, 0, 0},
    {"P!", "Lip pop", "a small lip pop", -0.001, LipPop, 0, 0},
    {"kch", "Crash", "a velar burst into a long hush", -0.013, Crash, 0, 1},
    {"m", "Hum", "a hum at the step's pitch", 0.0056, Hum, 1, 1},
}};

} // namespace

std::span<const BeatboxSound> beatbox_sounds() {
    return kSounds;
}

} // namespace velodrae::phonetics
