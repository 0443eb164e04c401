/*
 * Turns raw engine data into numbers and small records that the editor can poll, giving zeros, an
 * empty list or false while there is no engine. GetEngineReadout serves one number per call,
 * chosen by a code and an argument, and GetActiveNotes copies the voice slots.
 * GetVoiceSyllableDisplay builds on ReadVoiceTelemetry, which fills a block of float words and
 * adds the passage and lyric id. The waveform cache and the passage live in the shared
 * MessageState, which is used here without a lock.
 */
#include "plugin/quorvel.h"

#include "engine/engine_getters.h"
#include "engine/modulation.h"
#include "plugin/protocol/message_state.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>

// Single numbers, the sung-voice slots and the sung syllable, read from the engine for the editor's
// animated parts. UI thread.

namespace {

constexpr int kTargets = kModTargetCount;
constexpr int kModSlots = 8;
constexpr int kHeads = 3;
constexpr int kVoiceSlotArgs = 16;
// This is 16 ms, the shortest age at which the cached waveform is read again.
constexpr auto kOverviewRefresh = std::chrono::nanoseconds(16000000);
constexpr int kTelemetryWords = 336;
// Telemetry slot numbers from here up mean user phrases, so 1003 is phrase 3.
constexpr int kUserPhraseBase = 1000;

constexpr std::array<const char*, 16> kSyllableTexts = {"LA", "DA", "DO",  "SO", "FA",  "MI", "RE", "TI",
                                                        "NA", "HA", "DOO", "BA", "TRA", "PA", "YA", "HEY"};
constexpr std::array<const char*, 5> kVowelTexts = {"AH", "EE", "OO", "EH", "OH"};

bool HeadArg(int arg) {
    return arg >= 0 && arg < kHeads;
}

} // namespace

// Codes 0 to 7 pick a modulation slot and the listed negative codes pick a readout. A case that
// breaks out of the switch falls through to the modulated target values, so -4 with argument 5
// gives target 5 if there is one, not a head phase.
double Quorvel::GetEngineReadout(int which, int arg) {
    if (engine_ == nullptr) {
        return 0.0;
    }
    if (which >= 0 && which < kModSlots) {
        std::uint32_t phase = 0;
        std::uint32_t output = 0;
        engine_get_mod_slot_output(engine_, which, &phase, &output);
        // The engine hands over float bits in integer words, so they are reinterpreted, not
        // converted: 0x3F800000 is 1.0, where a conversion would give 1065353216. Argument 0
        // selects the phase and any other the output.
        return std::bit_cast<float>(arg == 0 ? phase : output);
    }
    switch (which) {
    case -2:
        if (arg >= 0 && arg < kTargets) {
            std::array<std::uint8_t, kTargets> flags{};
            engine_get_mod_target_flags(engine_, flags.data(), kTargets);
            return flags[std::size_t(arg)];
        }
        break;
    case -3:
        if (arg >= 0 && arg < MessageState::kOverviewBins) {
            MessageState& state = GetMessageState();
            const auto now = std::chrono::steady_clock::now();
            // The editor gets one bin per call, so reading all 192 would otherwise cost 192 engine
            // reads. Within the refresh time they share one snapshot.
            if (now - state.waveformStamp > kOverviewRefresh) {
                // Clearing first makes a bin that the engine leaves unwritten read 0 instead of
                // its previous value.
                state.waveformCache.fill(0.0f);
                engine_read_cloud_waveform(engine_, state.waveformCache.data(), MessageState::kOverviewBins);
                state.waveformStamp = now;
            }
            return state.waveformCache[std::size_t(arg)];
        }
        break;
    case -4:
        if (HeadArg(arg)) {
            return engine_get_head_phase(engine_, arg);
        }
        break;
    case -5:
        if (HeadArg(arg)) {
            return engine_get_head_enabled(engine_, arg) ? 1.0 : 0.0;
        }
        break;
    case -6:
        // Returning here is the same result as the fall-through, since a negative argument is no
        // target either.
        if (arg < 0) {
            return 0.0;
        }
        if (arg < kVoiceSlotArgs) {
            std::array<VoiceSlotRecord, 4> slots{};
            const int n = engine_get_voice_slots(engine_, slots.data(), int(slots.size()));
            for (int i = 0; i < n; ++i) {
                // Records are matched by the slot number they carry, not by their position. A slot
                // without a record reads 0.
                if (slots[std::size_t(i)].slot == arg) {
                    return slots[std::size_t(i)].level;
                }
            }
            return 0.0;
        }
        break;
    case -7:
        return EffectiveTempo();
    case -8:
        return engine_get_clock_counter(engine_);
    case -9:
        return engine_get_clock_state_word(engine_);
    case -10:
        return engine_get_clock_step_word(engine_);
    case -11:
        return engine_get_cloud_head_sync_time(engine_);
    case -12:
        return engine_get_cloud_write_position(engine_);
    case -13:
        return engine_get_cloud_length_seconds(engine_);
    case -14:
        if (HeadArg(arg)) {
            return engine_get_head_anchor(engine_, arg);
        }
        break;
    case -15:
        if (HeadArg(arg)) {
            return engine_get_head_division_index(engine_, arg);
        }
        break;
    case -16:
        if (HeadArg(arg)) {
            return engine_get_head_div(engine_, arg);
        }
        break;
    default:
        break;
    }
    // Every other code, and a listed code out of its range, reads a modulated target value.
    if (arg >= 0 && arg < kTargets) {
        // The engine fills the whole array even though one value is wanted, so polling many
        // targets repeats the full read.
        std::array<float, kTargets> values{};
        engine_get_mod_target_values(engine_, values.data(), kTargets);
        return values[std::size_t(arg)];
    }
    return 0.0;
}

ActiveNoteList Quorvel::GetActiveNotes() const {
    ActiveNoteList list;
    if (engine_ == nullptr) {
        return list;
    }
    std::array<VoiceSlotRecord, ActiveNoteList::kEntries> slots{};
    // The limits turn a negative result into an empty list and keep the loop to four records.
    const int n = std::clamp(engine_get_voice_slots(engine_, slots.data(), int(slots.size())), 0, 4);
    list.count = n;
    for (int i = 0; i < n; ++i) {
        const VoiceSlotRecord& s = slots[std::size_t(i)];
        list.notes[i] = {s.slot, s.triggers, s.pitch, s.level, s.gate != 0 ? 1 : 0};
    }
    return list;
}

bool Quorvel::ReadVoiceTelemetry(float* buffer, int words, int* passage, int* lyricId) {
    MessageState& state = GetMessageState();
    // Both outputs are set before the checks below, so a caller gets a defined passage and lyric
    // id even when this returns false. The passage is -1 while there is no voice text.
    if (passage != nullptr) {
        *passage = state.voiceText.empty() ? -1 : state.passage;
    }
    if (lyricId != nullptr) {
        *lyricId = -1;
    }
    // The buffer must hold at least 336 words; a shorter one is refused before the engine writes
    // to it.
    if (engine_ == nullptr || buffer == nullptr || words < kTelemetryWords) {
        return false;
    }
    if (!engine_read_telemetry(engine_, buffer, words)) {
        return false;
    }
    // A lyric id is looked up only for a user phrase slot with word 9 above 0.5; otherwise it
    // stays -1. Slot 1003 asks for phrase 1003 - 1000 = 3.
    if (int(buffer[10]) >= kUserPhraseBase && buffer[9] > 0.5f && lyricId != nullptr) {
        *lyricId = int(engine_user_phrase_id(engine_, int(buffer[10]) - kUserPhraseBase));
    }
    return true;
}

SyllableDisplay Quorvel::GetVoiceSyllableDisplay() {
    SyllableDisplay display;
    std::array<float, kTelemetryWords> words{};
    int passage = -1;
    int lyricId = -1;
    // Written as a negated comparison so that a NaN in word 0 also counts as inactive.
    if (!ReadVoiceTelemetry(words.data(), kTelemetryWords, &passage, &lyricId) || !(words[0] >= 0.5f)) {
        return display;
    }
    display.active = 1;
    display.passage = passage;
    display.hasPassage = passage >= 0 ? 1 : 0;
    display.timer = int(std::max(words[12], 0.0f));
    const int slot = int(words[10]);
    const char* text = nullptr;
    // A user phrase sets only the lyric id and leaves the text alone. Slots 0 to 15 index the
    // syllables, so 10 shows DOO.
    if (slot >= kUserPhraseBase) {
        display.lyricId = lyricId;
    } else if (slot >= 0 && slot < int(kSyllableTexts.size())) {
        text = kSyllableTexts[std::size_t(slot)];
    } else {
        // Remaining slots show a vowel chosen by word 11, limited to the five entries: 3 gives EH
        // and 9 gives OH.
        text = kVowelTexts[std::size_t(std::clamp(int(words[11]), 0, 4))];
    }
    if (text != nullptr) {
        // The copy stops one byte short of the array, leaving the last byte as the display was
        // created.
        std::strncpy(display.text, text, sizeof display.text - 1);
    }
    return display;
}
