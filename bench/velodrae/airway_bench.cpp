// Cost of the acoustic core of the sung voice: glottis and airway network at the internal rate, with
// the anatomy and airway geometry recomputed once per control step, as the render loop runs them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "voice/articulator.h"
#include "voice/glottis.h"
#include "voice/human_airway.h"
#include "voice/human_preset.h"

namespace {

constexpr double kOutputRate = 48000.0;
constexpr int kOversampling = 2;
constexpr double kInternalRate = kOutputRate * kOversampling;
constexpr int kControlPeriod = 64 * kOversampling;
constexpr double kLungPressure = 8.0 * 980.665;

struct CoreVoice {
    explicit CoreVoice(const velodrae::HumanPreset& preset)
        : airway(kInternalRate, preset), glottis(kInternalRate), articulation(velodrae::RestArticulation()) {
        articulation[velodrae::kTtX] = 6.2414128;
        articulation[velodrae::kTtY] = 6.8104605;
        airway.Update(articulation, 0.0);
        airway.Settle();
    }

    // One control period of internal samples; returns the last radiated sample.
    double RunControlPeriod() {
        velodrae::Network& net = airway.network();
        airway.StorePreviousAreas();
        airway.Update(articulation, kControlPeriod / kInternalRate);
        net.BeginRamp(kControlPeriod);
        double out = 0.0;
        for (int i = 0; i < kControlPeriod; ++i) {
            net.SetPressure(airway.LungSection(), kLungPressure);
            const double dp = net.Pressure(airway.BelowGlottis()) - net.Pressure(airway.AboveGlottis());
            const double area = std::max(glottis.Step(dp), 0.0);
            net.SetLinkArea(airway.GlottisLink(), area, area, 0.0);
            out = net.Process();
        }
        return out;
    }

    velodrae::HumanAirway airway;
    velodrae::Glottis glottis;
    velodrae::Articulation articulation;
};

// ns per internal sample of one adult male voice at 48 kHz (96 kHz internal).
void BM_AdultVoicePerInternalSample(benchmark::State& state) {
    CoreVoice voice(velodrae::BuiltinHumanPresets()[0]);
    for (int i = 0; i < 200; ++i) {
        voice.RunControlPeriod(); // reach a steady phonation
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(voice.RunControlPeriod());
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["ns_per_internal_sample"] = ns / (double(state.iterations()) * kControlPeriod);
}
BENCHMARK(BM_AdultVoicePerInternalSample)->Unit(benchmark::kMicrosecond);

// The parts of one control period: the geometry update alone, and the samples alone.
void BM_AirwayUpdate(benchmark::State& state) {
    CoreVoice voice(velodrae::BuiltinHumanPresets()[0]);
    for (auto _ : state) {
        voice.airway.StorePreviousAreas();
        voice.airway.Update(voice.articulation, kControlPeriod / kInternalRate);
    }
}
BENCHMARK(BM_AirwayUpdate)->Unit(benchmark::kMicrosecond);

void BM_NetworkProcess(benchmark::State& state) {
    CoreVoice voice(velodrae::BuiltinHumanPresets()[0]);
    for (int i = 0; i < 200; ++i) {
        voice.RunControlPeriod();
    }
    velodrae::Network& net = voice.airway.network();
    net.BeginRamp(kControlPeriod);
    for (auto _ : state) {
        benchmark::DoNotOptimize(net.Process());
    }
}
BENCHMARK(BM_NetworkProcess);

// Four voices (male, female, child, blend) for one output block of 64 samples. real_time_factor is
// the seconds of audio rendered per second of compute; 4 or more means four voices fit in a quarter
// of one core.
void BM_FourVoicesRealTimeFactor(benchmark::State& state) {
    std::vector<std::unique_ptr<CoreVoice>> voices;
    for (const auto& preset : {velodrae::BuiltinHumanPresets()[0], velodrae::BuiltinHumanPresets()[1],
                               velodrae::BuiltinHumanPresets()[2], velodrae::BlendHumanPreset(0.5, 0.3)}) {
        voices.push_back(std::make_unique<CoreVoice>(preset));
        for (int i = 0; i < 200; ++i) {
            voices.back()->RunControlPeriod();
        }
    }
    for (auto _ : state) {
        for (auto& voice : voices) {
            benchmark::DoNotOptimize(voice->RunControlPeriod());
        }
    }
    const double audioSeconds = double(state.iterations()) * kControlPeriod / kInternalRate;
    state.counters["real_time_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FourVoicesRealTimeFactor)->Unit(benchmark::kMicrosecond);

} // namespace
