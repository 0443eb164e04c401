/*
 * Turns MIDI controller moves into smoothed parameter changes through a table with one entry per
 * controller number. The table is filled from the defaults and then changed by the entries of a
 * text. Handle converts a move to the range of its mapping, stores the value and marks the
 * controller in two pending masks. ProcessBlock empties one mask to start ramps and pass values
 * on, and DrainChanges empties the other to report moves, so neither consumer takes a change away
 * from the other.
 */
#include "engine/midi_cc_map.h"

#include "engine/engine.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

// Columns are controller, kind, target, minimum, maximum, reserved and name. Each controller
// appears once; with a duplicate, the later row would win in LoadDefaults. Targets from 1000 up go
// to engine setters in Apply instead of the callback.
const MidiCcDefault kMidiCcDefaults[kMidiCcDefaultCount] = {
    {20, 0, 34, 0, 1, 0, "Texture Mix"},
    {21, 0, 1, 0, 1, 0, "Structure"},
    {22, 0, 2, 0, 1, 0, "Brightness"},
    {23, 0, 3, 0, 1, 0, "Damping"},
    {24, 0, 4, 0, 1, 0, "Position"},
    {25, 0, 10, 0, 1, 0, "Bloom"},
    {26, 0, 21, 0, 1, 0, "Cloud Size"},
    {27, 0, 22, 0, 1, 0, "Cloud Density"},
    {28, 0, 20, 0, 1, 0, "Cloud Texture"},
    {29, 0, 23, 0, 1, 0, "Cloud Spread"},
    {30, 0, 24, 0, 1, 0, "Cloud Tone"},
    {31, 0, 1000, 0, 1, 0, "Cloud Feedback"},
    {33, 0, 30, 0, 1, 0, "Reverb Mix"},
    {34, 0, 31, 0, 1, 0, "Reverb Size"},
    {35, 0, 38, 0, 1, 0, "Delay Mix"},
    {36, 0, 39, 0, 1, 0, "Delay Feedback"},
    {102, 0, 56, 0, 1, 0, "Exciter Mix"},
    {103, 0, 51, 0, 1, 0, "Exciter Attack"},
    {104, 0, 52, 0, 1, 0, "Exciter Decay"},
    {105, 0, 57, 0, 1, 0, "Friction"},
    {106, 0, 58, 0, 1, 0, "Impact Hardness"},
    {107, 1, 62, -24, 24, 0, "Head 1 Pitch"},
    {108, 1, 68, -24, 24, 0, "Head 2 Pitch"},
    {109, 1, 74, -24, 24, 0, "Head 3 Pitch"},
    {110, 0, 61, -200, 200, 0, "Head 1 Speed"},
    {111, 0, 67, -200, 200, 0, "Head 2 Speed"},
    {112, 0, 73, -200, 200, 0, "Head 3 Speed"},
    {113, 0, 40, 0, 1, 0, "Delay Time"},
    {114, 0, 32, 0, 1, 0, "Reverb Damping"},
    {115, 0, 79, 0, 1, 0, "Voice Width"},
    {116, 1, 6, 0, 10, 0, "Resonator Chord"},
    {117, 1, 0, 0, 11, 0, "Resonator Model"},
    {85, 2, 1001, 0, 1, 0, "Cloud Freeze"},
    {86, 2, 1002, 0, 1, 0, "Reverb Freeze"},
    {87, 2, 85, 0, 1, 0, "Tame Multiband"},
    {88, 2, 86, 0, 1, 0, "Tame Spectral"},
};

float MidiCcToValue(int kind, float minimum, float maximum, int ccValue) {
    const int c = std::clamp(ccValue, 0, 127);
    // Bounds come from the map text: the range is taken in double and the step count is capped, so
    // bounds near the float limits give finite values instead of an overflow.
    const double range = double(maximum) - double(minimum);
    // Stepped: the 128 controller positions are split into span + 1 equal bins, so both bounds can
    // be reached. For -24..24 the span is 48: position 64 gives 64 * 49 / 128 = 24, hence 0, and
    // 127 gives 48, hence 24. The cap keeps the product within 64 bits. A range below one whole
    // step, or an inverted one, stays at the minimum.
    if (kind == 1) {
        constexpr double kMaxSteps = 1e15;
        const auto span = std::int64_t(std::clamp(std::trunc(range), 0.0, kMaxSteps));
        return span > 0 ? float(double(minimum) + double(std::min(c * (span + 1) / 128, span))) : minimum;
    }
    // The switch point lies between 63 and 64, whatever the bounds are.
    if (kind == 2) {
        return c > 63 ? maximum : minimum;
    }
    // Dividing by 127 makes the last position reach the maximum. On -200..200 no position gives
    // exactly 0: 63 gives about -1.57 and 64 about 1.57.
    return float(double(minimum) + range * double(c) / 127.0);
}

// Packs a mapping into one word: bit 31 mapped, bits 16 to 23 kind, bits 0 to 15 target. Kind 1 on
// target 62 gives 0x8001003E. The caller must pass cc in 0..127, since it is used as an index
// unchecked. Origin is 0 for a default, 1 for an entry of the text and 2 for a controller the text
// removed.
void MidiCcMap::Map(int cc, int target, int kind, float minimum, float maximum, std::uint8_t origin) {
    const auto i = std::size_t(cc);
    slot_[i] = kMappedBit | (std::uint32_t(kind & 0xFF) << 16) | std::uint32_t(target & 0xFFFF);
    minimum_[i] = minimum;
    maximum_[i] = maximum;
    origin_[i] = origin;
}

// Clearing first leaves controllers without a row unmapped, because a zero slot lacks the mapped
// bit. Stored values, pending masks and running ramps are not reset here.
void MidiCcMap::LoadDefaults() {
    slot_.fill(0);
    minimum_.fill(0.0f);
    maximum_.fill(0.0f);
    origin_.fill(0);
    for (const auto& row : kMidiCcDefaults) {
        Map(row.cc, row.target, row.kind, row.minimum, row.maximum, 0);
    }
}

namespace {

// A small cursor over the map text; every reader fails without moving on malformed input.
struct Cursor {
    // Must point into zero-terminated text: the terminator is neither a digit nor a hex digit, so
    // the loops below stop there.
    const char* p;

    bool Take(char c) {
        if (*p != c) {
            return false;
        }
        ++p;
        return true;
    }
    // Decimal digits; a long number saturates instead of overflowing, so its entry is skipped as out
    // of range and the entries after it still apply.
    bool Decimal(std::uint64_t& out) {
        // Far above the limits Load checks (127, 2 and 65535), yet small enough that ten times it
        // plus a digit fits in 64 bits.
        constexpr std::uint64_t kSaturated = 1ull << 40;
        int digits = 0;
        out = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            out = std::min(out * 10 + std::uint64_t(*p - '0'), kSaturated);
            ++p;
            ++digits;
        }
        return digits > 0;
    }
    // Reads one to eight hex digits of either case and fails when a ninth follows, so a value that
    // is too long is not cut short. 3f800000 reads as the bit pattern of 1.0f.
    bool HexBits(std::uint32_t& out) {
        int digits = 0;
        out = 0;
        while (std::isxdigit(static_cast<unsigned char>(*p)) && digits < 8) {
            const char c = char(std::tolower(static_cast<unsigned char>(*p)));
            out = (out << 4) | std::uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
            ++p;
            ++digits;
        }
        return digits > 0 && !std::isxdigit(static_cast<unsigned char>(*p));
    }
};

} // namespace

// Entries are separated by semicolons. 20=X removes the mapping of controller 20;
// 20=L,34,0,0,3f800000 maps it to target 34, kind 0, range 0..1. A syntax error ends the parse but
// keeps the defaults and the entries already applied, and a later entry for the same controller
// replaces an earlier one.
void MidiCcMap::Load(const char* text) {
    LoadDefaults();
    if (text == nullptr) {
        return;
    }
    Cursor at{text};
    while (*at.p != '\0') {
        std::uint64_t cc = 0;
        if (!at.Decimal(cc) || !at.Take('=')) {
            return;
        }
        if (at.Take('X')) {
            if (cc <= 127) {
                slot_[cc] = 0;
                minimum_[cc] = maximum_[cc] = 0.0f;
                origin_[cc] = 2;
            }
        } else if (at.Take('L')) {
            std::uint64_t target = 0;
            std::uint64_t kind = 0;
            std::uint32_t minBits = 0;
            std::uint32_t maxBits = 0;
            if (!at.Take(',') || !at.Decimal(target) || !at.Take(',') || !at.Decimal(kind) || !at.Take(',') ||
                !at.HexBits(minBits) || !at.Take(',') || !at.HexBits(maxBits)) {
                return;
            }
            // Bounds travel as the bits of a float, so they come back exactly, with no rounding
            // through decimal text.
            const float minimum = std::bit_cast<float>(minBits);
            const float maximum = std::bit_cast<float>(maxBits);
            // Non-finite bounds would turn every controller move into NaN: skip the entry.
            if (cc <= 127 && kind <= 2 && target <= 65535 && std::isfinite(minimum) &&
                std::isfinite(maximum)) {
                Map(int(cc), int(target), int(kind), minimum, maximum, 1);
            }
        } else {
            return;
        }
        if (*at.p == '\0') {
            return;
        }
        if (!at.Take(';')) {
            return;
        }
    }
}

// Refuses the move when no callback is set, when the channel is filtered out (-1 accepts every
// channel) or when the controller is unmapped. The range check must come before the tables are
// indexed.
bool MidiCcMap::Handle(int channel, int cc, int value) {
    if (callback_ == nullptr || cc < 0 || cc > 127 || (channelFilter_ != -1 && channelFilter_ != channel)) {
        return false;
    }
    const std::uint32_t slot = slot_[std::size_t(cc)];
    if ((slot & kMappedBit) == 0) {
        return false;
    }
    // Stored before the bits are set, so whoever takes a bit finds the value already in place.
    // Several moves between two blocks leave one bit and the latest value.
    value_[std::size_t(cc)] =
        MidiCcToValue(int((slot >> 16) & 0xFF), minimum_[std::size_t(cc)], maximum_[std::size_t(cc)], value);
    // The upper part of the number picks the word and the low six bits the bit: controller 107 is
    // bit 43 of word 1.
    const std::uint64_t bit = 1ull << (cc & 63);
    pendingRamp_[std::size_t(cc >> 6)].fetch_or(bit, std::memory_order_acq_rel);
    pendingHost_[std::size_t(cc >> 6)].fetch_or(bit, std::memory_order_acq_rel);
    return true;
}

// Calls the callback without a null check, which ProcessBlock has done by then. Ids above the
// three engine targets, which the map text can hold, have no effect.
void MidiCcMap::Apply(int target, float value, Engine* engine) {
    if (target < kCcTargetCloudFeedback) {
        callback_(context_, target, double(value));
    } else if (engine != nullptr && target == kCcTargetCloudFeedback) {
        engine_set_cloud_feedback(engine, value);
    } else if (engine != nullptr && target == kCcTargetCloudFreeze) {
        engine_set_cloud_freeze(engine, value >= 0.5f);
    } else if (engine != nullptr && target == kCcTargetReverbFreeze) {
        engine_set_reverb_freeze(engine, value >= 0.5f);
    }
}

// Reads and clears in one atomic step, so a bit set meanwhile is either returned now or left for
// the next call.
std::uint64_t MidiCcMap::TakeMask(std::array<std::atomic<std::uint64_t>, 2>& mask, int half) {
    return mask[std::size_t(half)].exchange(0, std::memory_order_acq_rel);
}

void MidiCcMap::ProcessBlock(int frames, double sampleRate, Engine* engine) {
    // The negated comparison also rejects a NaN rate. Returning before the masks are taken keeps
    // the changes pending for a later block.
    if (callback_ == nullptr || frames < 1 || !(sampleRate > 0.0)) {
        return;
    }
    const std::uint64_t changed[2] = {TakeMask(pendingRamp_, 0), TakeMask(pendingRamp_, 1)};
    const double dt = double(frames) / sampleRate;
    // Share of the distance left after this block, which makes the ramp speed independent of block
    // size. 480 frames at 48000 Hz are 0.01 s, so k is about 0.61 and a ramp covers 39 percent of
    // the rest.
    const float k = float(std::exp(-dt / kRampSeconds));
    for (int i = 0; i < kControllers; ++i) {
        Ramp& ramp = ramps_[std::size_t(i)];
        const bool didChange = (changed[i >> 6] >> (i & 63)) & 1u;
        // Quiet time counts only once a ramp has landed, so a moving ramp is not taken for a
        // rested controller.
        if (!didChange && !ramp.ramping) {
            if (ramp.started) {
                ramp.secondsSinceChange += float(dt);
            }
            continue;
        }
        const std::uint32_t slot = slot_[std::size_t(i)];
        if ((slot & kMappedBit) == 0) {
            ramp.ramping = 0;
            continue;
        }
        const auto target = std::uint16_t(slot & 0xFFFF);
        const int kind = int((slot >> 16) & 0xFF);
        if (didChange) {
            const float g = value_[std::size_t(i)];
            // Stepped and toggle values have nothing between them to glide through, and a first
            // move, a new target or a rested controller has no recent value to glide from. This
            // must be decided before the lines below overwrite the old target and time.
            const bool jump = kind == 1 || kind == 2 || !ramp.started || ramp.target != target ||
                              ramp.secondsSinceChange >= kJumpAfterSeconds;
            ramp.target = target;
            ramp.started = 1;
            ramp.secondsSinceChange = 0.0f;
            if (jump) {
                ramp.goal = ramp.current = g;
                ramp.ramping = 0;
                Apply(target, g, engine);
                continue;
            }
            ramp.goal = g;
            ramp.ramping = 1;
        }
        ramp.current += (1.0f - k) * (ramp.goal - ramp.current);
        // The approach is geometric and may never land by itself; within a ten-thousandth of the
        // range it snaps to the goal, which ends the calls for this controller.
        if (std::fabs(ramp.goal - ramp.current) <=
            1e-4f * std::fabs(maximum_[std::size_t(i)] - minimum_[std::size_t(i)])) {
            ramp.current = ramp.goal;
            ramp.ramping = 0;
        }
        Apply(target, ramp.current, engine);
    }
}

// The mask is emptied first, so changes beyond capacity are dropped instead of kept, and a null
// buffer just discards what is pending. Room for 128 words is enough for every change.
int MidiCcMap::DrainChanges(std::uint64_t* words, int capacity) {
    const std::uint64_t changed[2] = {TakeMask(pendingHost_, 0), TakeMask(pendingHost_, 1)};
    if (words == nullptr) {
        return 0;
    }
    int written = 0;
    for (int i = 0; i < kControllers && written < std::min(capacity, kControllers); ++i) {
        const std::uint32_t slot = slot_[std::size_t(i)];
        if (((changed[i >> 6] >> (i & 63)) & 1u) == 0 || (slot & kMappedBit) == 0) {
            continue;
        }
        const std::uint64_t valueBits = std::bit_cast<std::uint32_t>(value_[std::size_t(i)]);
        // Controller 20 on target 34 with value 1.0 gives 0x3F80000000220014.
        words[written++] = std::uint64_t(i) | (std::uint64_t(slot & 0xFFFF) << 16) | (valueBits << 32);
    }
    return written;
}

int engine_drain_cc_changes(Engine* engine, std::uint64_t* words, int capacity) {
    return engine != nullptr ? engine->ccMap.DrainChanges(words, capacity) : 0;
}
