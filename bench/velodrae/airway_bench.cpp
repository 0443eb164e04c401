// Cost of the acoustic core of the sung voice: glottis and airway network at the internal rate, with
// the anatomy and airway geometry recomputed once per control step, as the render loop runs them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "airway/network.h"
#include "velodrae.h"
#include "voice/articulator.h"
#include "voice/glottis.h"
#include "voice/human_airway.h"
#include "voice/human_preset.h"
#include "voice/voice_engine.h"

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

// The parts of one control period: the geometry update alone, and the samples alone. The jaw moves
// every step, so that the tract is measured again each time.
void BM_AirwayUpdate(benchmark::State& state) {
    CoreVoice voice(velodrae::BuiltinHumanPresets()[0]);
    velodrae::Articulation moving = voice.articulation;
    double jaw = 0.0;
    for (auto _ : state) {
        jaw = jaw > 0.0 ? -1e-3 : 1e-3;
        moving[velodrae::kJaw] = voice.articulation[velodrae::kJaw] + jaw;
        voice.airway.StorePreviousAreas();
        voice.airway.Update(moving, kControlPeriod / kInternalRate);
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

// The core alone for four voice types, one control period each.
void BM_FourCoresRealTimeFactor(benchmark::State& state) {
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
BENCHMARK(BM_FourCoresRealTimeFactor)->Unit(benchmark::kMicrosecond);

// Renders the voices one 64-sample output block each per iteration, calling `beforeBlock` with the
// block count first, reports their real-time factor and frees them.
template <typename BeforeBlock>
void RenderVoices(benchmark::State& state, const std::vector<VoiceEngine*>& voices, BeforeBlock beforeBlock) {
    std::vector<float> block(64);
    std::uint32_t blocks = 0;
    for (auto _ : state) {
        beforeBlock(blocks++);
        for (VoiceEngine* v : voices) {
            voice_render(v, block.data(), 64);
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["real_time_factor"] =
        benchmark::Counter(double(state.iterations()) * 64 / kOutputRate, benchmark::Counter::kIsRate);
    for (VoiceEngine* v : voices) {
        voice_free(v);
    }
}

// Four complete voices (male, female, child and a blend) sustaining vowels through voice_render, one
// 64-sample output block each per iteration. real_time_factor is seconds of audio per second of
// compute for all four together: 4 or more means they fit in a quarter of one core.
void BM_FourVoicesRealTimeFactor(benchmark::State& state) {
    struct Shape {
        double f, c;
        int vowel;
    };
    const Shape shapes[] = {{0.0, 0.0, 0}, {1.0, 0.0, 1}, {0.0, 1.0, 2}, {0.5, 0.3, 3}};
    std::vector<VoiceEngine*> voices;
    std::vector<float> block(64);
    for (const Shape& s : shapes) {
        VoiceEngine* v = voice_new(kOutputRate, s.f, s.c, nullptr);
        voice_set_sustained_vowel(v, s.vowel);
        voice_set_sustain(v, 1.0);
        for (int i = 0; i < 750; ++i) {
            voice_render(v, block.data(), 64); // one second to a steady vowel
        }
        voices.push_back(v);
    }
    RenderVoices(state, voices, [](std::uint32_t) {});
}
BENCHMARK(BM_FourVoicesRealTimeFactor)->Unit(benchmark::kMicrosecond);

// The first `count` of four voices (male, female, child and a blend) singing the built-in syllables,
// one every quarter second, so that their articulators keep moving and the tract is measured at
// every control step; on the network loops given, or on the default ones.
void SingSyllables(benchmark::State& state, const velodrae::Network::Kernels* kernels, int count = 4) {
    const double shapes[][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {0.5, 0.3}};
    std::vector<VoiceEngine*> voices;
    for (const auto& s : std::span(shapes, std::size_t(count))) {
        VoiceEngine* v = voice_new(kOutputRate, s[0], s[1], nullptr);
        voice_set_sustain(v, 1.0);
        if (kernels != nullptr) {
            v->voice->airway().network().SetKernels(*kernels);
        }
        voices.push_back(v);
    }
    RenderVoices(state, voices, [&voices](std::uint32_t blocks) {
        if (blocks % 188 == 0) { // 188 blocks of 64 samples: about 0.25 s
            for (std::size_t i = 0; i < voices.size(); ++i) {
                voice_trigger_phrase(voices[i], (blocks / 188 + std::uint32_t(i) * 5) % 16);
            }
        }
    });
}

void BM_FourVoicesSyllablesRealTimeFactor(benchmark::State& state) {
    SingSyllables(state, nullptr);
}
BENCHMARK(BM_FourVoicesSyllablesRealTimeFactor)->Unit(benchmark::kMicrosecond);

// The adult male alone singing the syllables: 16 or more means four such voices fit in a quarter of
// one core with room for the rest of the engine.
void BM_OneVoiceSyllablesRealTimeFactor(benchmark::State& state) {
    SingSyllables(state, nullptr, 1);
}
BENCHMARK(BM_OneVoiceSyllablesRealTimeFactor)->Unit(benchmark::kMicrosecond);

// The network's loops built for one instruction set: 0 baseline x86-64, 1 AVX2, 2 AVX-512.
void BM_FourVoicesSyllablesKernels(benchmark::State& state) {
    const auto kernels = velodrae::Network::Kernels(state.range(0));
    if (!velodrae::Network::KernelsSupported(kernels)) {
        state.SkipWithError("not supported here");
        return;
    }
    SingSyllables(state, &kernels);
}
BENCHMARK(BM_FourVoicesSyllablesKernels)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// One adult male voice through voice_render: ns per internal sample (96 kHz at 48 kHz output).
void BM_VoiceRenderPerInternalSample(benchmark::State& state) {
    VoiceEngine* v = voice_new(kOutputRate, 0.0, 0.0, nullptr);
    voice_set_sustain(v, 1.0);
    std::vector<float> block(64);
    for (int i = 0; i < 750; ++i) {
        voice_render(v, block.data(), 64);
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        voice_render(v, block.data(), 64);
        benchmark::DoNotOptimize(block.data());
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["ns_per_internal_sample"] = ns / (double(state.iterations()) * kControlPeriod);
    voice_free(v);
}
BENCHMARK(BM_VoiceRenderPerInternalSample)->Unit(benchmark::kMicrosecond);

} // namespace
