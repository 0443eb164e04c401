#pragma once

#include "tools/qvhost/vst3_instance.h"
#include "tools/qvhost/vst3_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qvtest {

struct BundleCase {
    const char* label;
    const char* path;
    bool effect;
};

inline void PrintTo(const BundleCase& c, std::ostream* os) {
    *os << c.label;
}

inline const BundleCase kInstrumentBundle{"Instrument", QV_INSTRUMENT_BUNDLE, false};
inline const BundleCase kEffectBundle{"Effect", QV_EFFECT_BUNDLE, true};
inline const BundleCase kBothBundles[] = {kInstrumentBundle, kEffectBundle};

// One bundle loaded and one instance of its plug-in created and initialised, driven in 32-bit
// (or 64-bit) blocks with stereo buffers. Check Ok() before use.
class PluginHarness {
public:
    explicit PluginHarness(const std::string& bundle);
    bool Ok() const { return plugin_ != nullptr; }
    const std::string& Error() const { return error_; }

    qvhost::Vst3Module& Module() { return *module_; }
    qvhost::Vst3Instance& Plugin() { return *plugin_; }
    // A second instance from the same module.
    std::unique_ptr<qvhost::Vst3Instance> NewInstance();

    bool Start(double sampleRate = 48000.0, int maxBlock = 1024, std::int32_t sampleSize = V3_SAMPLE_32);

    // One block; the input (stereo, optional) is frames long. Output lands in Left()/Right().
    v3_result Block(int frames, const std::vector<float>* inLeft = nullptr,
                    const std::vector<float>* inRight = nullptr, v3_process_context* context = nullptr);
    const std::vector<float>& Left() const { return left_; }
    const std::vector<float>& Right() const { return right_; }

    // Renders frames in blocks of blockFrames, appending the output.
    bool Render(int frames, int blockFrames, std::vector<float>& left, std::vector<float>& right);

    // Activates the audio input bus with the given arrangement (1 or 2 channels).
    bool ConnectInput(int channels);

    v3_param_id BypassId() const;
    double Normalized(v3_param_id id) {
        return plugin_->controller->get_parameter_normalised(plugin_->controller.Get(), id);
    }
    std::vector<std::uint8_t> SaveState();

private:
    std::string error_;
    std::unique_ptr<qvhost::Vst3Module> module_;
    std::unique_ptr<qvhost::Vst3Instance> plugin_;
    std::int32_t sampleSize_ = V3_SAMPLE_32;
    int inChannels_ = 0;
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<double> left64_;
    std::vector<double> right64_;
    std::vector<float> inScratchL_;
    std::vector<float> inScratchR_;
    std::vector<double> in64L_;
    std::vector<double> in64R_;
};

// Largest absolute sample; infinity when any is not finite.
float PeakOrInfinity(const std::vector<float>& samples);

// Output bound for the engine's soft-clipped, limited output.
inline constexpr float kMaxPeak = 4.0f;
inline constexpr double kHarnessRate = 48000.0;

// A quiet sine (amplitude 0.25), for the effect edition's input.
std::vector<float> QuietSine(int frames, long start, double rate = kHarnessRate, double hz = 220.0);

// One instance of each bundle per test, the effect's stereo input connected.
class BundleHostTest : public ::testing::TestWithParam<BundleCase> {
protected:
    void SetUp() override;
    // One block; the effect hears a quiet sine that goes on from start.
    v3_result Block(int frames, long start = 0, double rate = kHarnessRate);
    // The louder channel's peak of the last block.
    float Peak() const { return std::max(PeakOrInfinity(h->Left()), PeakOrInfinity(h->Right())); }

    std::unique_ptr<PluginHarness> h;
};

} // namespace qvtest
