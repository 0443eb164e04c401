#pragma once

#include "phonetics/articulatory_target.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace velodrae::phonetics {

inline constexpr size_t kSegmentTargetCount = 22;
inline constexpr size_t kSegmentLabelBytes = 24;

// Targets 0..16 are the ArticulatorySlot values; these follow them.
enum SegmentTarget : std::uint8_t {
    kGlottalOpening = 17,
    kGlottalClosure = 18,
    kBreath = 19,
    kPitch = 20,
    kVibrato = 21,
};

// One timed, weighted request for articulator, glottis and breath targets: the record the voice's
// score plays. Plain data with a fixed-size label, so copying one never allocates (audio thread).
struct Segment {
    std::optional<double> rate; // articulator rate multiplier while the segment sounds
    std::optional<double> tail; // seconds after the fall during which the rate still applies
    std::optional<double> layer;
    double start = 0.0;   // seconds: full level from here
    double end = 0.0;     // seconds: the fall begins here
    double attack = 0.0;  // seconds of raised-cosine rise ending at start
    double release = 0.0; // seconds of raised-cosine fall beginning at end
    double amount = 0.0;  // blend weight at full level
    std::array<double, kSegmentTargetCount> targets;
    std::array<char, kSegmentLabelBytes> label_bytes{};
    std::uint8_t label_size = 0;

    Segment() { targets.fill(std::numeric_limits<double>::quiet_NaN()); }

    bool has_target(size_t index) const { return targets[index] == targets[index]; }
    std::string_view label() const { return {label_bytes.data(), label_size}; }
    // Keeps at most 24 bytes, cut back to a character boundary.
    void set_label(std::string_view text);
};

static_assert(std::is_trivially_copyable_v<Segment>, "the audio thread copies segments into the score");

// A segment over start..end with its ramps, weight and label, setting no target yet.
inline Segment make_segment(double start, double end, double attack, double release, double amount,
                            std::string_view label) {
    Segment segment;
    segment.start = start;
    segment.end = end;
    segment.attack = attack;
    segment.release = release;
    segment.amount = amount;
    segment.set_label(label);
    return segment;
}

// Sets the articulator target of every slot the target sets; true when it set any.
inline bool set_articulatory_targets(Segment& segment, const ArticulatoryTarget& target) {
    bool any = false;
    for (size_t slot = 0; slot < kArticulatorySlotCount; ++slot) {
        if (target[slot]) {
            segment.targets[slot] = *target[slot];
            any = true;
        }
    }
    return any;
}

inline void Segment::set_label(std::string_view text) {
    size_t size = text.size() < kSegmentLabelBytes ? text.size() : kSegmentLabelBytes;
    while (size > 0 && size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
        --size;
    }
    for (size_t i = 0; i < size; ++i) {
        label_bytes[i] = text[i];
    }
    label_size = static_cast<std::uint8_t>(size);
}

} // namespace velodrae::phonetics
