// vowel_fit: searches the articulation of each vowel of the female and child voices so that the
// voice's sustained vowel has the formants its vowel table lists, and prints the rows for
// make_vowel_targets.py. The formants are read at a low pitch, where the harmonics sample the
// envelope densely enough for LPC; the tract, not the pitch, sets them.
//
//     vowel_fit [male|female|child] [--hold SLOT]... [VOWEL...]
// `--hold jaw` keeps that articulator at its row's value (the jaw of "ə" sets how fast the velar
// closure after it forms, and with it the closure's voice bar).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "phonetics/articulatory_target.h"
#include "phonetics/vowel_target_table.h"
#include "tests/velodrae/formant_estimate.h"
#include "velodrae.h"
#include "voice/voice_engine.h"

namespace {

using velodrae::phonetics::ArticulatoryTarget;
namespace ph = velodrae::phonetics;

constexpr double kRate = 48000.0;
constexpr double kPitch = 100.0;

const char* const kVowels[] = {"i", "ɪ", "e", "ɛ", "æ", "a", "ɑ", "ɒ", "ɔ", "o", "ʊ",
                               "u", "ʌ", "ə", "ɐ", "ɝ", "y", "ø", "œ", "ɨ", "ɯ", "ɤ"};

// The searched articulators with their document ranges and first steps; the tongue tip, lip
// width and curl keep their authored values.
struct Axis {
    std::size_t slot;
    double lo, hi, step;
};
const Axis kAxes[] = {{ph::kJaw, 0.05, 1.905, 0.2},     {ph::kTbX, 1.2, 3.754, 0.2},
                      {ph::kTbY, 5.667, 7.972, 0.2},    {ph::kLipAp, 0.12, 2.0, 0.2},
                      {ph::kLipProt, 0.0, 1.4, 0.2},    {ph::kRoot, -0.9, 0.784, 0.2},
                      {ph::kLarynx, -1.288, 1.016, 0.2}};

struct VoiceDeleter {
    void operator()(VoiceEngine* v) const { voice_free(v); }
};

std::vector<double> Formants(double f, double c, const ArticulatoryTarget& t) {
    std::unique_ptr<VoiceEngine, VoiceDeleter> voice(voice_new(kRate, f, c, nullptr));
    for (std::size_t i = 0; i < ph::kArticulatorySlotCount; ++i) {
        if (t[i]) {
            voice->voice->SetNeutral(int(i), *t[i]);
        }
    }
    voice_set_pitch(voice.get(), kPitch);
    voice_set_sustain(voice.get(), 1.0);
    std::vector<float> out(std::size_t(0.6 * kRate));
    voice_render(voice.get(), out.data(), int(out.size()));
    const std::size_t from = std::size_t(0.3 * kRate);
    return qvtest::EstimateFormants(out.data() + from, out.size() - from, kRate, 16, 5000.0);
}

// Squared log errors of the first three formants; each target takes the nearest peak above the one
// the target before it took, and a target left without a peak costs as much as an octave.
double Cost(const std::vector<double>& peaks, const std::vector<double>& target, std::array<double, 3>& got) {
    const double weights[] = {1.0, 1.0, 0.3};
    double cost = 0.0;
    std::size_t next = 0;
    for (std::size_t k = 0; k < 3 && k < target.size(); ++k) {
        double best = INFINITY;
        std::size_t pick = peaks.size();
        for (std::size_t p = next; p < peaks.size(); ++p) {
            const double e = std::abs(std::log(peaks[p] / target[k]));
            if (e < best) {
                best = e;
                pick = p;
            }
        }
        got[k] = pick < peaks.size() ? peaks[pick] : NAN;
        cost += weights[k] * (pick < peaks.size() ? best * best : std::log(2.0) * std::log(2.0));
        next = pick + 1;
    }
    return cost;
}

struct Result {
    std::string vowel;
    ArticulatoryTarget artic;
    std::array<double, 3> before{}, after{};
    std::vector<double> target;
};

std::vector<std::string> g_held;

Result Fit(const char* voiceName, double f, double c, const char* vowel) {
    Result r;
    r.vowel = vowel;
    const auto start = ph::vowel_target_of(vowel, voiceName);
    const auto& table = ph::vowel_target_table();
    r.target = table.at(voiceName).at(vowel).formants;
    ArticulatoryTarget best = *start;
    double bestCost = Cost(Formants(f, c, best), r.target, r.before);
    std::array<double, 3> got{};
    std::vector<double> steps;
    for (const Axis& a : kAxes) {
        steps.push_back(a.step);
    }
    for (int round = 0; round < 6; ++round) {
        for (std::size_t i = 0; i < std::size(kAxes); ++i) {
            const Axis& a = kAxes[i];
            const std::string name(ph::kArticulatorySlotNames[a.slot]);
            if (!best[a.slot] || std::find(g_held.begin(), g_held.end(), name) != g_held.end()) {
                continue;
            }
            for (double sign : {1.0, -1.0}) {
                ArticulatoryTarget t = best;
                t[a.slot] = std::clamp(*best[a.slot] + sign * steps[i], a.lo, a.hi);
                if (*t[a.slot] == *best[a.slot]) {
                    continue;
                }
                const double cost = Cost(Formants(f, c, t), r.target, got);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = t;
                    break;
                }
            }
        }
        for (double& s : steps) {
            s *= 0.6;
        }
    }
    Cost(Formants(f, c, best), r.target, r.after);
    r.artic = best;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const char* voiceName = argc > 1 ? argv[1] : "child";
    double f = 0.0, c = 0.0;
    if (std::strcmp(voiceName, "female") == 0) {
        f = 1.0;
    } else if (std::strcmp(voiceName, "child") == 0) {
        c = 1.0;
    } else if (std::strcmp(voiceName, "male") != 0) {
        std::fprintf(stderr, "usage: vowel_fit [male|female|child] [--hold SLOT]... [VOWEL...]\n");
        return 2;
    }
    std::vector<std::string> vowels;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
            g_held.push_back(argv[++i]);
            continue;
        }
        vowels.push_back(argv[i]);
    }
    if (vowels.empty()) {
        vowels.assign(std::begin(kVowels), std::end(kVowels));
    }
    std::vector<Result> results(vowels.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < vowels.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = Fit(voiceName, f, c, vowels[i].c_str()); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const Result& r : results) {
        std::printf("    (\"%s\", \"%s\"): {", voiceName, r.vowel.c_str());
        for (std::size_t k = 0; k < std::size(kAxes); ++k) {
            const std::size_t slot = kAxes[k].slot;
            if (r.artic[slot]) {
                std::printf("%s\"%s\": %.3f", k ? ", " : "",
                            std::string(ph::kArticulatorySlotNames[slot]).c_str(), *r.artic[slot]);
            }
        }
        std::printf("},  # %.0f %.0f %.0f -> %.0f %.0f %.0f (listed %.0f %.0f %.0f)\n", r.before[0],
                    r.before[1], r.before[2], r.after[0], r.after[1], r.after[2], r.target[0], r.target[1],
                    r.target[2]);
    }
    return 0;
}
