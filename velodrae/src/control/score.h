#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/mapped_buffer_allocator.h"
#include "phonetics/segment.h"

namespace velodrae {

using phonetics::Segment;

// The five timing values of a built-in syllable row or a lyric onset class.
struct TimingRow {
    double time_scale = 1.0;
    double breath_delay_s = 0.0;
    double breath_attack_s = 0.0;
    double vot_s = 0.0;
    double abduction_scale = 1.0;
};

// Target indices of the glottis and the breath; 0..16 are the articulators.
inline constexpr int kTargetAbduction = 17;
inline constexpr int kTargetClosure = 18;
inline constexpr int kTargetBreath = 19;
inline constexpr int kTargetPitch = 20;
inline constexpr int kTargetVibrato = 21;
inline constexpr int kTargetCount = 22;

// Layers: the glide toward the reference vowel, and the release lists.
inline constexpr double kGlideLayer = 100.0;
inline constexpr double kReleaseLayer = 102.0;

// A human voice's timed segments, in the order appended. Storage for the most it may hold is reserved
// when the voice is built, so Append never grows it on the audio thread; the reservation is a mapping of
// its own, whose pages cost memory only once segments reach them. CancelLayer compacts in place.
class Score {
public:
    static constexpr std::size_t kMaxSegments = 16384;

    Score() { segments_.reserve(kMaxSegments); }

    void Append(std::span<const Segment> segments);
    // Removes the segments of a layer that have not begun to rise, and fades the sounding ones from
    // the level they reached.
    void CancelLayer(double layer, double now);
    // Removes every segment that ended (with its release and tail) at or before `before`.
    void PruneFinished(double before);

    using Segments = std::vector<Segment, MappedBufferAllocator<Segment>>;

    const Segments& segments() const { return segments_; }
    bool empty() const { return segments_.empty(); }
    double end_time() const { return end_time_; }
    std::uint64_t dropped() const { return dropped_; }

private:
    void RecomputeEndTime();

    Segments segments_;
    double end_time_ = 0.0;
    std::uint64_t dropped_ = 0;
};

// The time at which a segment stops mattering: end + release + tail.
double segment_finish(const Segment& segment);

// A planned list made playable: segments without any of targets 0..19 dropped, pitch and vibrato
// cleared, times scaled and the breath delayed by the timing row.
std::vector<Segment> score_from_plan(std::span<const Segment> plan, const TimingRow& row);

// Adds the glide of the vowel hold toward the reference vowel (layer 100), when both exist.
std::vector<Segment> finish_phrase_score(std::vector<Segment> list, std::span<const Segment> reference);

// A reference plan without segments that set none of targets 0..19, and with targets 20 and 21 cleared.
std::vector<Segment> filter_reference_plan(std::span<const Segment> plan);

} // namespace velodrae
