/*
 * Keeps a bounded list of timed segments with the time the last of them finishes, and prepares
 * planned lists for playing. score_from_plan filters and retimes a plan, and finish_phrase_score
 * can add a glide toward a reference vowel. In the score, segments are appended, cut short by
 * layer and pruned once finished. A NaN finish time makes the end time NaN until CancelLayer
 * recomputes it from what remains.
 */
#include "control/score.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinRamp = 1e-6;
constexpr double kHoldEnd = 1.0; // a planned segment ending after 1 s is a hold
constexpr double kGlideDelay = 0.09;
constexpr double kGlideAttack = 0.25;

bool SetsAnyOf(const Segment& s, int first, int last) {
    for (int i = first; i <= last; ++i) {
        if (s.has_target(std::size_t(i))) {
            return true;
        }
    }
    return false;
}

// A vowel hold or vowel reference: no abduction or breath, some other target.
bool IsVowelSegment(const Segment& s) {
    if (s.has_target(kTargetAbduction) || s.has_target(kTargetBreath)) {
        return false;
    }
    for (int i = 0; i < kTargetCount; ++i) {
        if (i != kTargetAbduction && i != kTargetBreath && s.has_target(std::size_t(i))) {
            return true;
        }
    }
    return false;
}

} // namespace

double segment_finish(const Segment& s) {
    return s.end + s.release + s.tail.value_or(0.0);
}

void Score::Append(std::span<const Segment> segments) {
    for (const Segment& s : segments) {
        if (segments_.size() >= kMaxSegments) {
            ++dropped_;
            continue;
        }
        segments_.push_back(s);
        const double finish = segment_finish(s);
        // std::max would drop a NaN finish, because comparisons with NaN are false, so it is
        // carried over by hand.
        end_time_ = std::isnan(finish) || std::isnan(end_time_) ? kNaN : std::max(end_time_, finish);
    }
}

void Score::CancelLayer(double layer, double now) {
    const auto matches = [layer](const Segment& s) { return s.layer.has_value() && *s.layer == layer; };
    // A segment rises from start - attack to start, so at or before that first moment it has had
    // no effect and can go whole.
    std::erase_if(segments_, [&](const Segment& s) { return matches(s) && now <= s.start - s.attack; });
    for (Segment& s : segments_) {
        if (!matches(s) || !(now < s.end)) {
            continue;
        }
        if (s.start <= now) {
            s.end = now;
            continue;
        }
        // Rising: fall from the level reached, on the same raised-cosine shape.
        const double a = std::max(s.attack, kMinRamp);
        const double r = std::max(s.release, kMinRamp);
        const double level = 0.5 - 0.5 * std::cos(kPi * (now - s.start + s.attack) / a);
        const double u = std::clamp(2.0 * level - 1.0, -1.0, 1.0);
        // Start and end move back to the point from which a release would have reached this level
        // by now. With start 1.0, attack 0.1, release 0.2 and now 0.95, level is 0.5, u is 0 and
        // both become 0.85, which puts now halfway down the fall.
        s.start = s.end = now - (std::acos(u) / kPi) * r;
    }
    RecomputeEndTime();
}

void Score::PruneFinished(double before) {
    // A NaN finish fails this comparison, so such a segment stays.
    std::erase_if(segments_, [before](const Segment& s) { return segment_finish(s) <= before; });
}

void Score::RecomputeEndTime() {
    end_time_ = 0.0;
    for (const Segment& s : segments_) {
        const double finish = segment_finish(s);
        end_time_ = std::isnan(finish) || std::isnan(end_time_) ? kNaN : std::max(end_time_, finish);
    }
}

std::vector<Segment> filter_reference_plan(std::span<const Segment> plan) {
    std::vector<Segment> out;
    out.reserve(plan.size());
    for (const Segment& s : plan) {
        if (!SetsAnyOf(s, 0, kTargetBreath)) {
            continue;
        }
        Segment copy = s;
        copy.targets[kTargetPitch] = kNaN;
        copy.targets[kTargetVibrato] = kNaN;
        out.push_back(copy);
    }
    return out;
}

std::vector<Segment> score_from_plan(std::span<const Segment> plan, const TimingRow& row) {
    std::vector<Segment> out = filter_reference_plan(plan);
    for (Segment& s : out) {
        if (s.start > 0.0) {
            s.start *= row.time_scale;
        }
        // Ends from 1 s up are holds and keep their time. With a time scale of 0.8, a segment from
        // 0.2 to 0.5 becomes 0.16 to 0.4, while an end of 2.0 stays.
        if (s.end > 0.0 && s.end < kHoldEnd) {
            s.end *= row.time_scale;
        }
        if (row.breath_delay_s > 0.0 && s.has_target(kTargetBreath)) {
            s.start += row.breath_delay_s;
            s.attack = row.breath_attack_s;
        }
        if (s.end < kHoldEnd && s.has_target(kTargetAbduction)) {
            s.targets[kTargetAbduction] *= row.abduction_scale;
        }
    }
    return out;
}

std::vector<Segment> finish_phrase_score(std::vector<Segment> list, std::span<const Segment> reference) {
    const auto hold = std::find_if(list.begin(), list.end(),
                                   [](const Segment& s) { return IsVowelSegment(s) && s.end > kHoldEnd; });
    if (hold == list.end() || reference.empty()) {
        return list;
    }
    const auto target = std::find_if(reference.begin(), reference.end(), IsVowelSegment);
    if (target == reference.end()) {
        return list;
    }
    Segment glide = *target;
    glide.layer = kGlideLayer;
    // The glide starts to rise 0.09 s after the hold's start and is complete 0.34 s after it. All
    // reads through hold come before push_back, which may reallocate the list and invalidate the
    // iterator.
    glide.start = hold->start + kGlideDelay + kGlideAttack;
    glide.end = hold->end;
    glide.attack = kGlideAttack;
    glide.amount = hold->amount;
    list.push_back(glide);
    return list;
}

} // namespace velodrae
