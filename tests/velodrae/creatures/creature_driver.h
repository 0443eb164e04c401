#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "creatures/creature_voice.h"

namespace velodrae::creature_test {

// Plays a creature voice the way the voice render loop does: in sub-blocks that end on multiples of
// 128 output samples counted from creation, whatever the call sizes.
class CreatureDriver {
public:
    static constexpr int kSubBlock = 128;

    explicit CreatureDriver(CreatureVoice& voice) : voice_(voice) {}

    void Render(float* out, int n) {
        int done = 0;
        while (done < n) {
            const int len = std::min(int(kSubBlock - sample_count_ % kSubBlock), n - done);
            voice_.Render(out + done, len);
            sample_count_ += std::uint64_t(len);
            done += len;
        }
    }

    std::vector<float> Render(double seconds, double rate) {
        std::vector<float> out(std::size_t(seconds * rate));
        Render(out.data(), int(out.size()));
        return out;
    }

    // Renders in control-sized chunks and records, for every chunk, a parameter's smoothed value and the
    // voice's level: the pitch track and gate a listener should hear.
    struct Take {
        std::vector<float> audio;
        std::vector<double> param;
        std::vector<double> level;
        int chunk = CreatureVoice::kControlOutputSamples;
    };
    Take RenderTracking(double seconds, double rate, int paramIndex) {
        Take take;
        const int chunks = int(seconds * rate) / take.chunk;
        take.audio.resize(std::size_t(chunks * take.chunk));
        for (int c = 0; c < chunks; ++c) {
            Render(take.audio.data() + c * take.chunk, take.chunk);
            take.param.push_back(voice_.Current(paramIndex));
            take.level.push_back(voice_.Level());
        }
        return take;
    }

private:
    CreatureVoice& voice_;
    std::uint64_t sample_count_ = 0;
};

} // namespace velodrae::creature_test
