/*
 * Loads a plug-in bundle, runs one instance of it block by block over stereo vectors, and supplies
 * the test signal, peak measure and fixture built on that. The constructor leaves the instance
 * null when loading or creation fails, so Ok() comes before anything else, then ConnectInput() if
 * input is wanted, then Start() and the blocks. Start() fixes the sample width Block() converts
 * to, and ConnectInput() the channel count it passes on. A block overwrites the output buffers, so
 * Render() copies them out after each one.
 */
#include "tests/tools/plugin_harness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvtest {

PluginHarness::PluginHarness(const std::string& bundle) {
    module_ = qvhost::Vst3Module::Load(bundle, error_);
    if (module_) {
        plugin_ = qvhost::Vst3Instance::Create(*module_, module_->AudioModuleClass(), error_);
    }
}

std::unique_ptr<qvhost::Vst3Instance> PluginHarness::NewInstance() {
    return qvhost::Vst3Instance::Create(*module_, module_->AudioModuleClass(), error_);
}

bool PluginHarness::Start(double sampleRate, int maxBlock, std::int32_t sampleSize) {
    sampleSize_ = sampleSize;
    return plugin_->Start(sampleRate, maxBlock, sampleSize, V3_REALTIME, error_);
}

bool PluginHarness::ConnectInput(int channels) {
    v3_speaker_arrangement in = channels == 1 ? V3_SPEAKER_M : (V3_SPEAKER_L | V3_SPEAKER_R);
    v3_speaker_arrangement out = V3_SPEAKER_L | V3_SPEAKER_R;
    if (plugin_->processor->set_bus_arrangements(plugin_->processor.Get(), &in, 1, &out, 1) != V3_OK) {
        return false;
    }
    // Set only once the arrangement is accepted: until then it stays 0 and Block() hands the
    // plug-in no input.
    inChannels_ = channels;
    return plugin_->component->activate_bus(plugin_->component.Get(), V3_AUDIO, V3_INPUT, 0, 1) == V3_OK;
}

// Input shorter than the block is padded with silence and longer input is cut. Output is returned
// as float at either sample width.
v3_result PluginHarness::Block(int frames, const std::vector<float>* inLeft,
                               const std::vector<float>* inRight, v3_process_context* context) {
    const auto n = std::size_t(frames);
    left_.assign(n, 0.0f);
    right_.assign(n, 0.0f);
    inScratchL_.assign(n, 0.0f);
    inScratchR_.assign(n, 0.0f);
    if (inLeft != nullptr) {
        std::copy_n(inLeft->begin(), std::min(n, inLeft->size()), inScratchL_.begin());
    }
    if (inRight != nullptr) {
        std::copy_n(inRight->begin(), std::min(n, inRight->size()), inScratchR_.begin());
    }
    // A null left input means no input at all for this block, even on a connected bus and even if
    // the right one is given.
    const int inChannels = inLeft != nullptr ? inChannels_ : 0;
    v3_result r;
    if (sampleSize_ == V3_SAMPLE_64) {
        left64_.assign(n, 0.0);
        right64_.assign(n, 0.0);
        in64L_.assign(inScratchL_.begin(), inScratchL_.end());
        in64R_.assign(inScratchR_.begin(), inScratchR_.end());
        double* in[2] = {in64L_.data(), in64R_.data()};
        double* out[2] = {left64_.data(), right64_.data()};
        r = plugin_->Process(frames, inChannels > 0 ? reinterpret_cast<void**>(in) : nullptr, inChannels,
                             reinterpret_cast<void**>(out), 2, context);
        std::transform(left64_.begin(), left64_.end(), left_.begin(), [](double x) { return float(x); });
        std::transform(right64_.begin(), right64_.end(), right_.begin(), [](double x) { return float(x); });
    } else {
        float* in[2] = {inScratchL_.data(), inScratchR_.data()};
        float* out[2] = {left_.data(), right_.data()};
        r = plugin_->Process(frames, inChannels > 0 ? reinterpret_cast<void**>(in) : nullptr, inChannels,
                             reinterpret_cast<void**>(out), 2, context);
    }
    return r;
}

bool PluginHarness::Render(int frames, int blockFrames, std::vector<float>& left, std::vector<float>& right) {
    // The last block takes what remains: 1000 frames in blocks of 300 run as 300, 300, 300 and
    // 100. blockFrames must be above 0 or the loop makes no progress.
    for (int done = 0; done < frames; done += blockFrames) {
        if (Block(std::min(blockFrames, frames - done)) != V3_OK) {
            return false;
        }
        left.insert(left.end(), left_.begin(), left_.end());
        right.insert(right.end(), right_.begin(), right_.end());
    }
    return true;
}

v3_param_id PluginHarness::BypassId() const {
    for (const auto& p : plugin_->Params()) {
        if (p.flags & V3_PARAM_IS_BYPASS) {
            return p.id;
        }
    }
    return 0xFFFFFFFFu;
}

std::vector<std::uint8_t> PluginHarness::SaveState() {
    std::vector<std::uint8_t> bytes;
    plugin_->SaveState(bytes, error_);
    return bytes;
}

float PeakOrInfinity(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float x : samples) {
        // Checked before the max, because std::max(peak, NaN) keeps peak and a NaN would go
        // unnoticed.
        if (!std::isfinite(x)) {
            return std::numeric_limits<float>::infinity();
        }
        peak = std::max(peak, std::fabs(x));
    }
    return peak;
}

std::vector<float> QuietSine(int frames, long start, double rate, double hz) {
    std::vector<float> s(static_cast<std::size_t>(std::max(0, frames)));
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The phase comes from the absolute frame, so a block that starts at 512 continues one of
        // 512 frames that started at 0 without a step.
        s[i] = 0.25f * float(std::sin(2.0 * M_PI * hz * double(start + long(i)) / rate));
    }
    return s;
}

void BundleHostTest::SetUp() {
    h = std::make_unique<PluginHarness>(GetParam().path);
    ASSERT_TRUE(h->Ok()) << h->Error();
    // The bus is connected here because the tests call Start() themselves, after SetUp().
    if (GetParam().effect) {
        ASSERT_TRUE(h->ConnectInput(2));
    }
}

v3_result BundleHostTest::Block(int frames, long start, double rate) {
    if (GetParam().effect) {
        const auto in = QuietSine(frames, start, rate);
        return h->Block(frames, &in, &in);
    }
    return h->Block(frames);
}

} // namespace qvtest
