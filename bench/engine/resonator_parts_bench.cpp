// Cost of the two resonator parts at polyphony 4 playing four-note chords with the default exciter
// (mallet, enveloped exciter voices on), per model. "rtf" is seconds of audio rendered per second of
// wall time at 48 kHz for both parts together; a new chord is struck every half second.
#include "engine/sources/resonator_part.h"
#include "engine/sources/shared_noise.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 256;
constexpr float kRate = 48000.0f;
constexpr int kChordEveryBlocks = int(kRate * 0.5f) / kBlock;

std::unique_ptr<ResonatorPart> MakePart(int model) {
    auto part = std::make_unique<ResonatorPart>();
    part->Prepare(kRate);
    part->SetModel(model);
    part->SetPolyphony(4);
    part->SetPitchOffset(0.5f);
    part->SetExciterMode(1);
    part->SetExciterFriction(0.5f);
    part->SetExciterHardness(0.5f);
    part->SetSlotKind(-1, 0, 5);
    part->SetSlotAmount(0, 0.5f);
    return part;
}

void BM_TwoPartsPlayingChords(benchmark::State& state) {
    const int model = int(state.range(0));
    shared_noise::Reseed();
    std::unique_ptr<ResonatorPart> parts[2] = {MakePart(model), MakePart(model)};
    std::vector<float> in(kBlock, 0.0f), left(kBlock), right(kBlock);
    static constexpr float kChords[2][4] = {{48, 55, 60, 64}, {50, 57, 62, 65}};
    int block = 0;
    for (auto _ : state) {
        if (block % kChordEveryBlocks == 0) {
            const int chord = (block / kChordEveryBlocks) & 1;
            for (auto& part : parts) {
                for (float note : kChords[1 - chord]) {
                    part->NoteOff(note);
                }
                for (float note : kChords[chord]) {
                    part->NoteOn(note, 100.0f);
                }
            }
        }
        for (auto& part : parts) {
            part->Process(in.data(), left.data(), right.data(), kBlock);
        }
        benchmark::DoNotOptimize(left.data());
        ++block;
    }
    state.counters["rtf"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_TwoPartsPlayingChords)
    ->DenseRange(0, ResonatorPart::kModelCount - 1)
    ->Unit(benchmark::kMicrosecond);
