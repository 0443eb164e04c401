/*
 * Turns one consonant and a set of target values into timed segments appended to the caller's
 * list. The consonant's gesture slots split the targets into a strong, fast constriction and a
 * weaker context that spans the whole consonant. Manner and the kind of slots decide how early the
 * constriction starts and how soon it lets go.
 */
#include "phonetics/consonant_gesture.h"

#include <algorithm>

namespace velodrae::phonetics {
namespace {

constexpr double kConstrictionTail = 0.045;
constexpr double kConstrictionAttack = 0.03;
constexpr double kConstrictionAmount = 40.0;
constexpr double kDorsalRelease = 0.03;
constexpr double kFrontRelease = 0.018;
constexpr double kMinimumHold = 0.01;
constexpr double kSupportRamp = 0.05;
constexpr double kAlveolarBodyAmount = 1.2;
constexpr double kAlveolarBodyX = 3.2;
constexpr double kAlveolarBodyY = 7.4;
constexpr double kContextAmount = 2.2;
constexpr double kBodyContextAmount = 0.25;
// A tongue-tip stop holds its closure this long before the consonant's end (other occlusives of the
// tip 0.02 s): the area's closing rate limit needs about 25 ms from the tip's contact, so with 0.02 s
// a /d/ ("dog", "a day") only narrowed to a buzzing slit and opened again.
constexpr double kTipStopTrim = 0.01;
// Dorsal gestures are slow: their rate grows with only a third of the strength.
constexpr double kDorsalRateShare = 0.35;

bool is_dorsal_slot(std::uint8_t slot) {
    return slot == kTbX || slot == kTbY || slot == kRoot;
}
bool is_lip_slot(std::uint8_t slot) {
    return slot == kLipAp || slot == kLabiodental;
}

} // namespace

void push_consonant_segments(const ConsonantEntry& descriptor, const ArticulatoryTarget& target, double start,
                             double end, double strength, std::string_view label, std::vector<Segment>& out) {
    const auto& slots = descriptor.gesture_slots;
    auto in_gesture = [&](size_t slot) { return std::find(slots.begin(), slots.end(), slot) != slots.end(); };

    ArticulatoryTarget primary;
    ArticulatoryTarget context;
    // A target outside the gesture slots is kept as context, not dropped: with the slots of "ts"
    // and the targets of "s", the jaw value lands there.
    for (size_t slot = 0; slot < kArticulatorySlotCount; ++slot) {
        (in_gesture(slot) ? primary : context)[slot] = target[slot];
    }

    // One tip or lip slot is enough to make this false. An empty slot list makes it true, since
    // all_of holds for an empty range.
    const bool dorsal = std::all_of(slots.begin(), slots.end(), is_dorsal_slot);
    // Strength 6 gives a dorsal gesture the rate 1 + 0.35 * 5 = 2.75, and any other gesture the
    // full 6.
    const double rate = dorsal ? 1.0 + kDorsalRateShare * (strength - 1.0) : strength;
    const std::uint8_t manner = descriptor.manner;
    const bool occlusive = manner == kMannerStop || manner == kMannerNasal || manner == kMannerAffricate;
    double lead = 0.008;
    double trim = 0.0;
    if (dorsal || !occlusive) {
        if (occlusive) {
            lead = 0.024, trim = 0.034;
        }
    } else if (!std::all_of(slots.begin(), slots.end(), is_lip_slot)) {
        lead = 0.031, trim = manner == kMannerStop ? kTipStopTrim : 0.02;
    } else {
        lead = 0.022, trim = 0.019;
    }

    // The floor keeps a short consonant from ending before it starts: a "t" over 0 to 0.015 s
    // would end at 0.005 s after its trim, so it is held to 0.01 s.
    Segment constriction =
        make_segment(start - lead, std::max(start + kMinimumHold, end - trim), kConstrictionAttack,
                     dorsal ? kDorsalRelease : kFrontRelease, kConstrictionAmount, label);
    constriction.rate = rate;
    constriction.tail = kConstrictionTail;
    if (set_articulatory_targets(constriction, primary)) {
        out.push_back(constriction);
    }

    auto support = [&](double amount) {
        return make_segment(start, end, kSupportRamp, kSupportRamp, amount, label);
    };

    const bool body_support_manner = manner == kMannerStop || manner == kMannerNasal ||
                                     manner == kMannerFricative || manner == kMannerAffricate ||
                                     manner == kMannerTap;
    // The tongue body gets a mild pull only where the targets leave its x position open, so a
    // consonant that places the body itself is not overruled.
    if (descriptor.place == "alveolar" && !target[kTbX] && body_support_manner) {
        Segment segment = support(kAlveolarBodyAmount);
        segment.targets[kTbX] = kAlveolarBodyX;
        segment.targets[kTbY] = kAlveolarBodyY;
        out.push_back(segment);
    }

    std::optional<double> body_x;
    // For "k" the body height is the gesture and its x position is context. That x must leave the
    // context before the next segment is built, so that it pulls with 0.25 instead of 2.2 and
    // yields more readily to neighbouring sounds.
    if (dorsal && context[kTbX]) {
        body_x = context[kTbX];
        context[kTbX].reset();
    }
    if (Segment segment = support(kContextAmount); set_articulatory_targets(segment, context)) {
        out.push_back(segment);
    }
    if (body_x) {
        Segment body = support(kBodyContextAmount);
        body.targets[kTbX] = *body_x;
        out.push_back(body);
    }
}

// Slots, manner and place come from the first entry and only the target values from the second, so
// timing follows the consonant being played.
void push_consonant_gesture(const ConsonantEntry& entry, const ConsonantEntry& source, double start,
                            double end, double weight, std::string_view label, std::vector<Segment>& out) {
    push_consonant_segments(entry, source.targets, start, end, weight, label, out);
}

} // namespace velodrae::phonetics
