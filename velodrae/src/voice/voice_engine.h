#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "control/beat_player.h"
#include "control/score.h"
#include "lib/mapped_buffer_allocator.h"
#include "lib/voice_arena.h"
#include "velodrae.h"
#include "voice/human_voice.h"

namespace velodrae {

class CreatureVoice;

inline constexpr int kBuiltinSyllableCount = 16;
inline constexpr std::size_t kMaxLyricSyllables = 256;
inline constexpr std::size_t kTriggerScratch = 4000;
inline constexpr std::uint32_t kLyricSlotBase = 1000;

// A prepared list of a voice, kept in its arena.
using SegmentList = ArenaVector<Segment>;

// One syllable of the lyric text with its three playable lists.
struct SyllableEntry {
    SegmentList attack_list;
    SegmentList legato_list;
    SegmentList release_list; // all on layer 102
    float legato_lead_ms = 0.0f;
    float lead_ms = 0.0f;
    std::uint32_t id = 0; // word number
};

// A built-in syllable row.
struct BuiltinSyllable {
    const char* onset;
    const char* vowel;
    const char* sustained_vowel;
    TimingRow timing;
    float lead_ms;
};
const std::array<BuiltinSyllable, kBuiltinSyllableCount>& BuiltinSyllables();

// Natural pitch of a voice blend: 110, 205 and 260 Hz for the pure rows, a log-domain blend between.
double natural_pitch_hz(double femaleness, double childness);

} // namespace velodrae

// One complete singer behind the C interface: the human voice, its prepared segment lists, the
// trigger scratch, the retrigger envelope and the telemetry scratch.
struct VoiceEngine {
    static constexpr std::uint64_t kNoRetrigger = ~std::uint64_t(0);

    VoiceEngine(double rate, double femaleness, double childness, std::string_view lyric);
    ~VoiceEngine();

    // Audio thread: renders n samples (every one written) and applies the retrigger envelope.
    void Render(float* out, int n);
    void FillTelemetry(VoiceTelemetry* out);
    // Appends a prepared list shifted to the score time, at most the scratch capacity of it.
    void Load(std::span<const velodrae::Segment> list);
    // The addressed list, or null for a lyric slot without lyric syllables.
    const velodrae::SyllableEntry* LyricEntry(std::uint32_t slot) const;
    static bool IsLyricSlot(std::uint32_t slot) {
        return std::int32_t(slot) >= std::int32_t(velodrae::kLyricSlotBase);
    }
    static int BuiltinRow(std::uint32_t slot) {
        return std::clamp(std::int32_t(slot), 0, velodrae::kBuiltinSyllableCount - 1);
    }

    // The voice's reserved working storage (voice_new makes it); declared first, so it goes last.
    std::unique_ptr<velodrae::VoiceArena> arena;
    double rate;
    double femaleness;
    double childness;
    double sustain_request = 0.0;
    std::uint64_t sample_count = 0;
    std::uint64_t retrigger = kNoRetrigger;
    std::unique_ptr<velodrae::HumanVoice> voice;
    // When present the engine renders this creature instead of the human voice and the beat player.
    // voice_new never makes one; whoever sets it builds it off the audio thread at this rate.
    std::unique_ptr<velodrae::CreatureVoice> creature;
    velodrae::BeatPlayer beat;
    std::vector<velodrae::Segment, velodrae::MappedBufferAllocator<velodrae::Segment>> scratch;
    std::array<velodrae::SegmentList, velodrae::kBuiltinSyllableCount> attack_lists, release_lists,
        legato_lists, hold_lists;
    velodrae::ArenaVector<velodrae::SyllableEntry> syllables;
    VoiceTelemetry telemetry{};
    velodrae::ArenaVector<float> flow_capture;
    velodrae::ArenaVector<float> area_capture;
    velodrae::ArenaVector<double> section_levels;
};
