#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Cuts device buffers of any length into the plug-in's 64-frame blocks. A stream whose buffers are
// whole multiples of 64 frames is processed in place with no added latency. Any other length goes
// through a 64-frame carry-over: input collects in a staging block, output plays from the block
// processed before, so the stream is delayed by exactly one block and no frame is lost or repeated.
// Prepare on the UI thread while no stream runs; Run on the audio thread (never allocates).
class BlockCutter {
public:
    static constexpr int kBlock = 64;

    void Prepare(int pluginInputs, int pluginOutputs, int openedInputs, int openedOutputs,
                 std::uint32_t streamFrames) {
        pluginInputs_ = std::max(0, pluginInputs);
        pluginOutputs_ = std::max(0, pluginOutputs);
        openedInputs_ = std::clamp(openedInputs, 0, pluginInputs_);
        openedOutputs_ = std::clamp(openedOutputs, 0, pluginOutputs_);
        inStage_.assign(std::size_t(pluginInputs_) * kBlock, 0.0);
        outStage_.assign(std::size_t(std::max(1, pluginOutputs_)) * kBlock, 0.0);
        silent_.assign(kBlock, 0.0);
        spare_.assign(kBlock, 0.0);
        inPtrs_.assign(std::size_t(pluginInputs_), nullptr);
        outPtrs_.assign(std::size_t(pluginOutputs_), nullptr);
        direct_ = streamFrames > 0 && streamFrames % kBlock == 0;
        position_ = 0;
    }

    // process(inputs or null, outputs or null, 64) once per block. input and output hold the opened
    // channels one after another, frames each; input may be null.
    template <typename Process>
    void Run(const double* input, double* output, std::uint32_t frames, Process&& process) {
        if (direct_ && frames % kBlock != 0) {
            direct_ = false; // a server that changed its buffer length: carry over from here on
        }
        if (direct_) {
            RunDirect(input, output, frames, process);
        } else {
            RunCarried(input, output, frames, process);
        }
    }

    // The frame position inside the current block, 0..63.
    int Position() const { return position_; }
    bool InPlace() const { return direct_; }
    int LatencyFrames() const { return direct_ ? 0 : kBlock; }

private:
    template <typename Process>
    void RunDirect(const double* input, double* output, std::uint32_t frames, Process& process) {
        for (std::uint32_t start = 0; start < frames; start += kBlock) {
            for (int c = 0; c < pluginInputs_; ++c) {
                inPtrs_[std::size_t(c)] = input != nullptr && c < openedInputs_
                                              ? const_cast<double*>(input) + std::size_t(c) * frames + start
                                              : silent_.data();
            }
            for (int c = 0; c < pluginOutputs_; ++c) {
                outPtrs_[std::size_t(c)] =
                    c < openedOutputs_ ? output + std::size_t(c) * frames + start : spare_.data();
            }
            Call(process);
        }
    }

    template <typename Process>
    void RunCarried(const double* input, double* output, std::uint32_t frames, Process& process) {
        std::uint32_t done = 0;
        while (done < frames) {
            const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(kBlock - position_), frames - done);
            for (int c = 0; c < openedInputs_ && input != nullptr; ++c) {
                std::memcpy(&inStage_[std::size_t(c) * kBlock + std::size_t(position_)],
                            input + std::size_t(c) * frames + done, n * sizeof(double));
            }
            for (int c = 0; c < openedOutputs_; ++c) {
                std::memcpy(output + std::size_t(c) * frames + done,
                            &outStage_[std::size_t(c) * kBlock + std::size_t(position_)], n * sizeof(double));
            }
            position_ += int(n);
            done += n;
            if (position_ == kBlock) {
                for (int c = 0; c < pluginInputs_; ++c) {
                    inPtrs_[std::size_t(c)] = c < openedInputs_ && input != nullptr
                                                  ? &inStage_[std::size_t(c) * kBlock]
                                                  : silent_.data();
                }
                for (int c = 0; c < pluginOutputs_; ++c) {
                    outPtrs_[std::size_t(c)] = &outStage_[std::size_t(c) * kBlock];
                }
                Call(process);
                position_ = 0;
            }
        }
    }

    template <typename Process> void Call(Process& process) {
        process(inPtrs_.empty() ? nullptr : inPtrs_.data(), outPtrs_.empty() ? nullptr : outPtrs_.data(),
                kBlock);
        // The plug-in may write into the silent input; it must read silence next time.
        std::fill(silent_.begin(), silent_.end(), 0.0);
    }

    int pluginInputs_ = 0;
    int pluginOutputs_ = 0;
    int openedInputs_ = 0;
    int openedOutputs_ = 0;
    bool direct_ = true;
    int position_ = 0;
    std::vector<double> inStage_;
    std::vector<double> outStage_;
    std::vector<double> silent_;
    std::vector<double> spare_; // outputs the device did not open
    std::vector<double*> inPtrs_;
    std::vector<double*> outPtrs_;
};
