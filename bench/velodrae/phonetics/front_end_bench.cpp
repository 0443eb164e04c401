// What voice creation spends in the front end: each voice parses its lyric and plans every syllable.

#include "phonetics/english_pronunciation.h"
#include "phonetics/front_end.h"
#include "phonetics/ipa.h"

#include <benchmark/benchmark.h>

namespace velodrae::phonetics {
namespace {

void BM_PlanEnglishLine(benchmark::State& state) {
    // Called ahead of the loop so that its work is not charged to the first timed iteration.
    force_phonetics_tables();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            plan_lyrics("Under a silver morning we will carry the river home, singing all along", 0.4, 0.0));
    }
}
BENCHMARK(BM_PlanEnglishLine)->Unit(benchmark::kMicrosecond);

void BM_PlanKoreanLine(benchmark::State& state) {
    force_phonetics_tables();
    for (auto _ : state) {
        // Same numeric arguments as the English line, so the two times differ only through the
        // text.
        benchmark::DoNotOptimize(plan_lyrics("하늘 아래 작은 마을에 노래가 가득 피어나고 있어요", 0.4, 0.0));
    }
}
BENCHMARK(BM_PlanKoreanLine)->Unit(benchmark::kMicrosecond);

void BM_PlanFullLyric(benchmark::State& state) {
    force_phonetics_tables();
    std::string text;
    // Whole lines are appended until the text reaches 2000 bytes: one line is 55, so 36 give 1980
    // and the 37th ends it at 2035.
    while (text.size() < 2000) {
        text += "twinkle twinkle little star, how I wonder what you are ";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(plan_lyrics(text, 0.0, 0.5));
    }
}
BENCHMARK(BM_PlanFullLyric)->Unit(benchmark::kMillisecond);

// Unlike the other cases there is no call before the loop, because the load itself is what is
// timed, once per iteration.
void BM_LoadPronouncingDictionary(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(load_pronouncing_dictionary());
    }
}
BENCHMARK(BM_LoadPronouncingDictionary)->Unit(benchmark::kMicrosecond);

void BM_IpaToPhones(benchmark::State& state) {
    force_phonetics_tables();
    for (auto _ : state) {
        // One affricate written as five code points: two letters joined by a tie bar, then
        // aspiration and length marks.
        benchmark::DoNotOptimize(ipa_to_phones("t\u0361\u0283ʰː", 0.0, 0.0));
    }
}
BENCHMARK(BM_IpaToPhones);

} // namespace
} // namespace velodrae::phonetics
