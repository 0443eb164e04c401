/*
 * Evaluates the modulation slots and slow drifts once a block, adds them to each target's base
 * value and writes the result through the engine's setters. StepModulation derives time and beats,
 * turns them into a phase for each slot, gets the slot's output and sums it over its routes before
 * ApplyTarget is called. Settings arrive from other threads through a pair of halves per slot: a
 * writer fills the idle half and then flips the active index. Each slot's phase and output are
 * published in one atomic word for display.
 */
#include "engine/modulation.h"

#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/time_curve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Applied once per evaluation, so the glide depends on how many blocks run and not on seconds: 100
// evaluations close about 63 percent of the gap.
constexpr float kSmoothRandomRate = 0.01f;

enum SlotType { kOff = 0, kLfo = 1, kEuclidean = 2 };

// One sine added to a target. The amount is in normalised units, so 0.0033333 on drone detune's
// -12..12 range is a swing of 0.08 each way; the phase is in radians.
struct Drift {
    int target;
    double amount;
    double periodSeconds;
    double phase;
};
// Five slow sine drifts of the movement switch.
constexpr Drift kDrifts[5] = {{mod_target::kBrightness, 0.12, 37.0, 0.0},
                               {mod_target::kCloudTexture, 0.16, 53.0, 1.3},
                               {mod_target::kCloudSpread, 0.2, 71.0, 2.6},
                               {mod_target::kDroneLevel, 0.2, 89.0, 3.9},
                               {mod_target::kDroneDetune, 0.0033333, 61.0, 5.2}};

// Needed ahead of clamp, which lets NaN through.
float Finite(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

// Makes settings fit for the audio thread before they are stored. Fields not touched here pass
// unchanged: LfoShape clamps the shape, and the Euclidean test wraps the rotation.
ModSlotSettings Sanitised(const ModSlotSettings& in) {
    ModSlotSettings s = in;
    s.type = in.type >= kOff && in.type <= kEuclidean ? in.type : kOff;
    s.rateHz = Finite(in.rateHz, 0.0f);
    s.divisionBeats = Finite(in.divisionBeats, 1.0f);
    // Steps come first because they bound the hits.
    s.euSteps = std::clamp(in.euSteps, 1, 16);
    s.euHits = std::clamp(in.euHits, 0, s.euSteps);
    s.euMorph = std::clamp(Finite(in.euMorph, 0.0f), 0.0f, 1.0f);
    // Routes: the count is clamped first, then invalid routes drop and the rest pack to the front.
    const int count = std::clamp(in.routeCount, 0, 4);
    s.routeCount = 0;
    s.routeTarget.fill(-1);
    s.routeDepth.fill(0.0f);
    // Targets 5, 99 and 7 become 5 and 7 with a count of 2; unused entries keep target -1.
    for (int r = 0; r < count; ++r) {
        const int target = in.routeTarget[std::size_t(r)];
        const float depth = in.routeDepth[std::size_t(r)];
        if (target < 0 || target >= kModTargetCount || !std::isfinite(depth)) {
            continue;
        }
        s.routeTarget[std::size_t(s.routeCount)] = target;
        s.routeDepth[std::size_t(s.routeCount)] = std::clamp(depth, 0.0f, 1.0f);
        ++s.routeCount;
    }
    return s;
}

// Returns the phase in cycles: the whole part numbers the cycle and the fraction is the place
// within it. Synced, beat 6 with a division of 4 gives 1.5. Free-running, 2 Hz anchored at 10 s
// with phase 0.25 gives 1.25 at 10.5 s.
double SlotPhase(const ModSlotSettings& s, double beats, double seconds) {
    if (s.sync) {
        // A zero or negative division counts as one beat, which avoids dividing by zero.
        const double division = s.divisionBeats <= 1e-9 ? 1.0 : double(s.divisionBeats);
        return beats / division;
    }
    return (seconds - s.anchorSeconds) * double(s.rateHz) + s.anchorPhase;
}

// Gives -1..1 for a fraction f of the cycle. The triangle starts at -1 and peaks at f = 0.5, where
// the square falls from 1 to -1. The two random shapes ignore f and return what the caller has
// prepared.
float LfoShape(int shape, double f, float random, float smooth) {
    switch (std::clamp(shape, 0, 5)) {
    case 0: return float(std::sin(kTwoPi * f));
    case 1: return float(f < 0.5 ? 4.0 * f - 1.0 : 3.0 - 4.0 * f);
    case 2: return float(2.0 * f - 1.0);
    case 3: return f < 0.5 ? 1.0f : -1.0f;
    case 4: return smooth;
    default: return random;
    }
}

// Writes a normalised value into the setting a target's setter writes, without reporting a new base.
void ApplyTarget(Engine& e, int j, float v) {
    const ModTargetRange& row = mod_target_ranges()[j];
    const float a = row.minimum + (row.maximum - row.minimum) * std::clamp(v, 0.0f, 1.0f);
    // Must be read before the setter runs, since the setter overwrites the base.
    const float savedBase = e.modulation.base[std::size_t(j)];
    if (j >= mod_target::kHeadSpeed) {
        const int head = (j - mod_target::kHeadSpeed) / mod_target::kHeadStride;
        // Target 43 is 9 past kHeadSpeed: head index 9 / 6 = 1 and remainder 3, which is pan.
        switch ((j - mod_target::kHeadSpeed) % mod_target::kHeadStride) {
        case 0: engine_set_head_speed(&e, head, a); break;
        case 1: engine_set_head_pitch(&e, head, a); break;
        case 2: engine_set_head_position(&e, head, a); break;
        case 3: engine_set_head_pan(&e, head, a); break;
        case 4: engine_set_head_loop_length(&e, head, a); break;
        default: engine_set_head_div(&e, head, a); break;
        }
    } else {
        // The case numbers are the mod_target ids, so a change of order there must be repeated
        // here. The default takes the one remaining id, 33.
        switch (j) {
        case 0: engine_set_resonator_structure(&e, a); break;
        case 1: engine_set_resonator_brightness(&e, a); break;
        case 2: engine_set_resonator_damping(&e, a); break;
        case 3: engine_set_resonator_position(&e, a); break;
        case 4: engine_set_cloud_texture(&e, a); break;
        case 5: engine_set_cloud_spread(&e, a); break;
        case 6: engine_set_cloud_tone(&e, a); break;
        case 7: engine_set_reverb_mix(&e, a); break;
        case 8: engine_set_reverb_size(&e, a); break;
        case 9: engine_set_reverb_damping(&e, a); break;
        case 10: engine_set_texture_mix(&e, a); break;
        case 11: engine_set_delay_mix(&e, a); break;
        case 12: engine_set_delay_tone(&e, a); break;
        case 13: engine_set_drone_level(&e, a); break;
        case 14: engine_set_drone_detune(&e, a); break;
        case 15: engine_set_cloud_position_jitter(&e, a); break;
        case 16:
        case 17: {
            // Only the value half changes; an automatic cutoff or resonance stays automatic.
            auto& word = j == 16 ? e.exciter.cutoffWord : e.exciter.resonanceWord;
            // The low half of the word holds the float's bits and the high half the automatic
            // mode. If another thread changes the word between load and exchange, the exchange
            // fails, reloads it and the loop rebuilds from the new mode, so a mode switch is not
            // lost.
            std::uint64_t found = word.load();
            std::uint64_t next = 0;
            do {
                next = (found & ~0xFFFFFFFFull) | std::bit_cast<std::uint32_t>(a);
            } while (!word.compare_exchange_weak(found, next));
            // The new word then reaches the parts: the cutoff RES A only, the resonance both.
            if (j == 16) {
                e.ApplyExcitationCutoffWord(next);
            } else {
                // The stored setting belongs to the UI thread's setter; only the parts hear the value.
                const float resonance = (next >> 32) != 0 ? -1.0f : a;
                // A nonzero high half sends -1 here in place of the modulated value.
                e.resA.SetExcitationResonance(resonance);
                e.resB.SetExcitationResonance(resonance);
            }
            break;
        }
        case 18: engine_set_excitation_mode(&e, a); break;
        case 19: engine_set_excitation_key_track(&e, a); break;
        case 20: engine_set_exciter_mix(&e, a); break;
        case 21: engine_set_friction(&e, a); break;
        case 22: engine_set_impact_hardness(&e, a); break;
        case 23: engine_set_exciter_slot_b_friction(&e, a); break;
        case 24: engine_set_exciter_slot_b_hardness(&e, a); break;
        // Time targets run 0..1 in the table, so the value goes through ExciterTimeSeconds before
        // it reaches the setter.
        case 25: engine_set_exciter_delay(&e, ExciterTimeSeconds(a, 2.0f, true)); break;
        case 26: engine_set_exciter_attack(&e, ExciterTimeSeconds(a, 4.0f, false)); break;
        case 27: engine_set_exciter_decay(&e, ExciterTimeSeconds(a, 8.0f, false)); break;
        case 28: engine_set_exciter_sustain(&e, a); break;
        case 29: engine_set_exciter_release(&e, ExciterTimeSeconds(a, 8.0f, false)); break;
        case 30: engine_set_exciter_spread(&e, ExciterTimeSeconds(a, 0.5f, true)); break;
        case 31: engine_set_cloud_size(&e, a); break;
        case 32: engine_set_cloud_density(&e, a); break;
        default: engine_set_cloud_position(&e, a); break;
        }
    }
    // The setter reported the modulated value as a base: the base stays what the user set.
    e.modulation.base[std::size_t(j)] = savedBase;
}

} // namespace

// Gives the same number in -1..1 for the same k, so a cycle revisited after a jump repeats its
// random value. Only the low 32 bits of k count, because the product is cut to 32 bits.
float ModPhaseHash(std::int64_t k) {
    std::uint32_t u = std::uint32_t(std::uint64_t(k) * 0x9E3779B1ull + 12345u);
    u ^= u >> 13;
    u *= 0x4BF19F61u;
    u ^= u >> 16;
    return float(2.0 * double(u) / 4294967296.0 - 1.0);
}

// Clears what the oscillators remember and leaves the settings alone. The -1 differs from cycle 0,
// so a slot starting there draws its random value at its first evaluation.
void ModulationState::ResetOscillators() {
    for (Slot& slot : slots) {
        slot.lastIntegerPhase = -1;
        slot.random = 0.0f;
        slot.smoothRandom = 0.0f;
        slot.lastPhase = 0.0;
        slot.Publish(0.0f, 0.0f);
    }
}

// Both floats share one atomic word, so a reader cannot pair the phase of one block with the
// output of another. Relaxed order is enough, as no other data is handed over with it.
void ModulationState::Slot::Publish(float phase, float output) {
    const std::uint64_t word = std::uint64_t(std::bit_cast<std::uint32_t>(phase)) |
                               std::uint64_t(std::bit_cast<std::uint32_t>(output)) << 32;
    published.store(word, std::memory_order_relaxed);
}

void ModulationState::Slot::ReadPublished(float& phase, float& output) const {
    const std::uint64_t word = published.load(std::memory_order_relaxed);
    phase = std::bit_cast<float>(std::uint32_t(word));
    output = std::bit_cast<float>(std::uint32_t(word >> 32));
}

// Targets under modulation keep their current value, which StepModulation replaces at its next
// step; non-finite defaults leave the old base in place.
void ModulationState::LoadDefaultBases() {
    for (int j = 0; j < kModTargetCount; ++j) {
        const float d = mod_target_ranges()[j].defaultValue;
        if (!std::isfinite(d)) {
            continue;
        }
        base[std::size_t(j)] = std::clamp(d, 0.0f, 1.0f);
        if (!modulated[std::size_t(j)]) {
            current[std::size_t(j)] = base[std::size_t(j)];
        }
    }
}

// Turns a phase into a slot's output and updates the oscillator memory in state. The result is
// -1..1 when bipolar and 0..1 otherwise. Evaluation order matters for smooth random, which carries
// on from its previous value.
float ModSlotValue(const ModSlotSettings& s, ModulationState::Slot& state, double p) {
    // A huge rate or host position gives a phase no integer holds; the step and the hash only need
    // the integer phase modulo their period, taken exactly in double.
    if (!std::isfinite(p)) {
        p = 0.0;
    }
    const double floorP = std::floor(p);
    // Taken from floor and not by truncation, so a phase of -0.25 lies at 0.75 of its cycle.
    const double f = p - floorP;
    state.lastPhase = f;
    if (s.type == kEuclidean) {
        // One cycle of the phase is the whole pattern. With 8 steps a phase of 1.3 gives q = 10.4,
        // so step 2 at 0.4 of its length. If that step is on, a morph of 0.5 gives 1 - 0.4 * 0.5 =
        // 0.8, or 0.6 when bipolar. Morph 0 holds the level through the step and morph 1 lets it
        // fall to zero.
        const int n = std::clamp(s.euSteps, 1, 64);
        const double q = std::isfinite(double(n) * p) ? double(n) * p : 0.0;
        const double fq = q - std::floor(q);
        // fmod runs before the conversion because a huge q does not fit an integer; adding n
        // brings the remainder of a negative phase into range.
        const int step = int(((std::int64_t(std::fmod(std::floor(q), double(n))) % n) + n) % n);
        float out = euclid_step_on(s.euHits, n, s.euRotation, step) ? 1.0f - float(fq) * s.euMorph : 0.0f;
        return s.bipolar ? 2.0f * out - 1.0f : out;
    }
    constexpr double kHashPeriod = 4294967296.0;
    const auto k = std::int64_t(std::fmod(floorP, kHashPeriod));
    // A new value is drawn only when the cycle number changes, which holds the random shape steady
    // within a cycle.
    if (k != state.lastIntegerPhase) {
        state.lastIntegerPhase = k;
        state.random = ModPhaseHash(k);
    }
    state.smoothRandom += (state.random - state.smoothRandom) * kSmoothRandomRate;
    const float value = LfoShape(s.shape, f, state.random, state.smoothRandom);
    return s.bipolar ? value : (value + 1.0f) * 0.5f;
}

// Uses the time at the start of the block, since the sample count is advanced only at the end.
// Each target is written once with the sum of its sources, so the order of slots does not decide
// which one wins.
void StepModulation(Engine& e, int frames) {
    ModulationState& m = e.modulation;
    const double rate = e.sampleRate > 0.0 ? e.sampleRate : 48000.0;
    const double seconds = double(e.samplesProcessed) / rate;
    // At 120 beats a minute, 3 seconds are 6 beats.
    const double freeBeats = double(e.clock.tempoBpm) * seconds / 60.0;
    if (e.clock.hostPpqFresh) {
        const double host = e.clock.hostPpq;
        // The offset is renewed only when the host position differs from the last one, so a host
        // that repeats a position leaves the beats running. With 6 free beats and a host moving to
        // 16 the offset becomes 10. The first position seen is only remembered.
        if (m.hostPositionSeen && host != m.lastHostPosition) {
            m.beatOffset = host - freeBeats;
        }
        m.hostPositionSeen = true;
        m.lastHostPosition = host;
    }
    const double beats = freeBeats + m.beatOffset;
    // Kept for engine_set_mod_slot, which anchors new free-running settings at this moment.
    m.lastEvalSeconds = seconds;
    m.lastEvalBeats = beats;

    std::array<float, kModTargetCount> sums{};
    std::array<std::uint8_t, kModTargetCount> touched{};
    for (auto& slot : m.slots) {
        // The count is raised before the active index is read and held while the half is copied,
        // so a writer waits instead of overwriting a half still being read. The audio thread
        // itself takes no lock.
        slot.readers.fetch_add(1, std::memory_order_acq_rel);
        const ModSlotSettings s = slot.halves[std::size_t(slot.active.load(std::memory_order_acquire))];
        slot.readers.fetch_sub(1, std::memory_order_acq_rel);
        if (s.type == kOff) {
            slot.lastPhase = 0.0;
            slot.Publish(0.0f, 0.0f);
            continue;
        }
        const float out = ModSlotValue(s, slot, SlotPhase(s, beats, seconds));
        slot.Publish(float(slot.lastPhase), out);
        for (int r = 0; r < s.routeCount; ++r) {
            const int target = s.routeTarget[std::size_t(r)];
            if (target >= 0 && target < kModTargetCount) {
                touched[std::size_t(target)] = 1;
                sums[std::size_t(target)] += out * s.routeDepth[std::size_t(r)];
            }
        }
    }
    if (m.movementOn) {
        const double t = seconds - m.movementStartSeconds;
        for (const Drift& d : kDrifts) {
            // Added in normalised units like the routes: brightness, with phase 0 and a depth of
            // 1, gets its full 0.12 a quarter period in, at 9.25 s.
            sums[std::size_t(d.target)] += float(d.amount * m.movementDepth * std::sin(kTwoPi * t / d.periodSeconds + d.phase));
            touched[std::size_t(d.target)] = 1;
        }
    }
    for (int j = 0; j < kModTargetCount; ++j) {
        const auto i = std::size_t(j);
        if (touched[i]) {
            const float sum = m.base[i] + sums[i];
            // A base of 0.5 with sums of 0.7 stops at 1. A sum that is not finite falls back to
            // the base.
            const float v = std::isfinite(sum) ? std::clamp(sum, 0.0f, 1.0f) : float(m.base[i]);
            m.modulated[i] = 1;
            ApplyTarget(e, j, v);
            m.current[i] = v;
        } else if (m.modulated[i]) {
            m.modulated[i] = 0;
            ApplyTarget(e, j, m.base[i]);
            m.current[i] = m.base[i];
        }
    }
    e.samplesProcessed = e.samplesProcessed + std::uint64_t(std::max(frames, 0));
}

// Replaces a slot's settings while the audio thread may be running; a null pointer or an unknown
// slot is ignored. It can block or yield, so it must not be called from the audio thread.
void engine_set_mod_slot(Engine* e, int slot, const ModSlotSettings* in) {
    if (e == nullptr || in == nullptr || slot < 0 || slot >= ModulationState::kSlots) {
        return;
    }
    ModulationState::Slot& target = e->modulation.slots[std::size_t(slot)];
    // Writers take turns, because two of them choosing the same idle half would mix their
    // settings.
    std::lock_guard<std::mutex> lock(target.writerLock);
    // A reader may still be copying the half that an earlier flip made idle, and this call is
    // about to overwrite it.
    while (target.readers.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
    ModSlotSettings next = Sanitised(*in);
    const int active = target.active.load(std::memory_order_acquire);
    if (next.type != kOff && !next.sync) {
        // A free-running slot continues from the phase it has now.
        const ModSlotSettings& current = target.halves[std::size_t(active)];
        // Without the anchor, going from 1 Hz to 2 Hz at 10.25 s would jump from phase 10.25 to
        // 20.5; with it the phase goes on from 10.25. A slot that was off starts at 0, and one
        // that was synced keeps the phase its beats had given.
        const double now = e->modulation.lastEvalSeconds;
        next.anchorSeconds = now;
        next.anchorPhase = current.type == kOff ? 0.0 : SlotPhase(current, e->modulation.lastEvalBeats, now);
    }
    target.halves[std::size_t(1 - active)] = next;
    // Flipped only after the half is fully written; the release here pairs with the acquire in
    // StepModulation, so the new index brings the new settings with it.
    target.active.exchange(1 - active, std::memory_order_acq_rel);
}

// Writes at most kModTargetCount entries; with a larger n the rest of the buffer keeps its
// contents, and a negative n writes nothing.
void engine_get_mod_target_flags(const Engine* e, std::uint8_t* out, int n) {
    if (e == nullptr || out == nullptr) {
        return;
    }
    for (int j = 0; j < std::min(n, kModTargetCount); ++j) {
        out[j] = e->modulation.modulated[std::size_t(j)];
    }
}

// Values are the normalised 0..1 positions and not the units of the target's range.
void engine_get_mod_target_values(const Engine* e, float* out, int n) {
    if (e == nullptr || out == nullptr) {
        return;
    }
    for (int j = 0; j < std::min(n, kModTargetCount); ++j) {
        out[j] = e->modulation.current[std::size_t(j)];
    }
}

// Hands out the bit patterns of the two floats, which the caller must convert back. An unknown
// slot or a null engine reads as zeros, and either output pointer may be null.
void engine_get_mod_slot_output(const Engine* e, int slot, std::uint32_t* phaseOut, std::uint32_t* outputOut) {
    float phase = 0.0f;
    float output = 0.0f;
    if (e != nullptr && slot >= 0 && slot < ModulationState::kSlots) {
        e->modulation.slots[std::size_t(slot)].ReadPublished(phase, output);
    }
    if (phaseOut != nullptr) {
        *phaseOut = std::bit_cast<std::uint32_t>(phase);
    }
    if (outputOut != nullptr) {
        *outputOut = std::bit_cast<std::uint32_t>(output);
    }
}

// Draws a shape through the same ModSlotValue the engine uses, with a slot of its own, so the
// running oscillators are not disturbed. Smooth random advances once per point, so its curve
// depends on count.
void mod_shape_render(int shape, float amount, double phaseStart, double phaseEnd, float* out, int count) {
    if (out == nullptr || count < 1) {
        return;
    }
    const float a = std::clamp(Finite(amount, 0.0f), 0.0f, 1.0f);
    ModSlotSettings s;
    s.type = kLfo;
    s.shape = std::clamp(shape, 0, 5);
    // Bipolar output makes the amount scale the curve around zero.
    s.bipolar = true;
    ModulationState::Slot local;
    for (int i = 0; i < count; ++i) {
        // Both ends are included: 5 points from 0 to 1 fall at 0, 0.25, 0.5, 0.75 and 1. The max
        // avoids a division by zero for a single point, which lands on phaseStart.
        const double p = phaseStart + (phaseEnd - phaseStart) * double(i) / double(std::max(count - 1, 1));
        out[i] = a * ModSlotValue(s, local, p);
    }
}
