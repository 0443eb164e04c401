/*
 * Implements the AudioDevice interface on RtAudio for the JACK and ALSA drivers. Calls into the
 * library turn its exceptions into a false or empty result and pass the text to the installed
 * error callback on the calling thread. Errors that the library reports through its own callback
 * take another path: they wait in a single slot until TakeReportedError collects them. Audio runs
 * from the library through a static trampoline to the callback given to OpenStream. The error
 * callback and the slot are shared by all devices in the process.
 */
#include "app/audio_device.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// One error text that the library reported from a thread of its own, waiting for the UI thread: the
// reporter may be the audio thread, which must not lock, allocate or write to a stream. While a text
// waits, later ones are dropped (the first tells what went wrong).
class ReportedErrorSlot {
public:
    // Claims the slot by moving it from empty to writing, so of several reporters at once one
    // succeeds and the others return without waiting. The acquire pairs with the release in Take:
    // the reader has finished copying before the text is overwritten.
    void Put(const std::string& text) noexcept {
        int expected = kEmpty;
        if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
            return;
        }
        // Cuts the text to the 512 bytes of the buffer, so a 600-byte message keeps its first 512.
        // No terminator is stored; length_ marks the end.
        length_ = std::min(text.size(), sizeof(text_));
        std::memcpy(text_, text.data(), length_);
        // Publishes text_ and length_: a reader that sees kFull also sees both complete.
        state_.store(kFull, std::memory_order_release);
    }
    // For a single reader thread, as it does not claim the slot while copying. The state stays
    // kFull until the copy is done, which keeps Put away from the buffer.
    bool Take(std::string& text) {
        if (state_.load(std::memory_order_acquire) != kFull) {
            return false;
        }
        text.assign(text_, length_);
        state_.store(kEmpty, std::memory_order_release);
        return true;
    }

private:
    // The state runs empty, writing, full and back to empty; text_ and length_ belong to the
    // writer in the second and to the reader in the third.
    static constexpr int kEmpty = 0, kWriting = 1, kFull = 2;
    std::atomic<int> state_{kEmpty};
    char text_[512] = {};
    std::size_t length_ = 0;
};

ReportedErrorSlot& reportedError() {
    static ReportedErrorSlot slot;
    return slot;
}

// RtAudio 5 reports failures as exceptions and numbers devices by index; this turns both into the
// interface above. The device id is the index.
class RtAudioDevice final : public AudioDevice {
public:
    // With warnings off, the library does not print them to stderr.
    explicit RtAudioDevice(RtAudio::Api api) : audio_(api) { audio_.showWarnings(false); }

    // The ids are 0 to count - 1, so they hold only as long as the device list does not change. A
    // failed count is reported and gives an empty list.
    std::vector<std::uint32_t> DeviceIds() override {
        std::vector<std::uint32_t> ids;
        unsigned count = 0;
        try {
            count = audio_.getDeviceCount();
        } catch (const RtAudioError& e) {
            Report(e.getMessage());
        }
        for (unsigned i = 0; i < count; ++i) {
            ids.push_back(i);
        }
        return ids;
    }

    AudioDeviceInfo GetDeviceInfo(std::uint32_t id) override {
        AudioDeviceInfo info;
        try {
            const RtAudio::DeviceInfo rt = audio_.getDeviceInfo(id);
            // A device that could not be probed has no usable details, so the caller gets the
            // default info, the same as after an exception, but without a report.
            if (!rt.probed) {
                return info;
            }
            info.name = rt.name;
            info.inputChannels = rt.inputChannels;
            info.outputChannels = rt.outputChannels;
            info.isDefaultInput = rt.isDefaultInput;
            info.isDefaultOutput = rt.isDefaultOutput;
            info.sampleRates.assign(rt.sampleRates.begin(), rt.sampleRates.end());
            info.preferredSampleRate = rt.preferredSampleRate;
        } catch (const RtAudioError& e) {
            Report(e.getMessage());
        }
        return info;
    }

    // A null input opens an output-only stream. The library keeps this object's address, so the
    // object must stay in place while the stream is open, and the callback must not be null
    // because Trampoline calls it unchecked.
    bool OpenStream(const AudioStreamChannels& output, const AudioStreamChannels* input,
                    std::uint32_t sampleRate, std::uint32_t& bufferFrames, AudioCallback callback,
                    void* userData, const std::string& streamName) override {
        RtAudio::StreamParameters out;
        out.deviceId = output.deviceId;
        out.nChannels = output.channels;
        out.firstChannel = output.firstChannel;
        RtAudio::StreamParameters in;
        if (input != nullptr) {
            in.deviceId = input->deviceId;
            in.nChannels = input->channels;
            in.firstChannel = input->firstChannel;
        }
        RtAudio::StreamOptions options;
        // Each channel's frames lie together instead of alternating: with 256 frames, the second
        // channel starts at sample 256. Together with RTAUDIO_FLOAT64 below, this fixes the layout
        // the callback works on.
        options.flags = RTAUDIO_NONINTERLEAVED;
        options.streamName = streamName;
        // Stored before the stream exists, since the audio thread reads both without a lock.
        callback_ = callback;
        userData_ = userData;
        unsigned frames = bufferFrames;
        try {
            audio_.openStream(&out, input != nullptr ? &in : nullptr, RTAUDIO_FLOAT64, sampleRate, &frames,
                              &RtAudioDevice::Trampoline, this, &options, &RtAudioDevice::ErrorTrampoline);
        } catch (const RtAudioError& e) {
            Report(e.getMessage());
            return false;
        }
        // The library may have changed the frame count to one the driver accepts, so the caller
        // must size its buffers from this value. On failure bufferFrames keeps the request.
        bufferFrames = frames;
        return true;
    }

    bool StartStream() override {
        return Call([this] { audio_.startStream(); });
    }
    bool StopStream() override {
        return Call([this] { audio_.stopStream(); });
    }
    void CloseStream() override {
        Call([this] {
            // Closing without an open stream does nothing, so callers may close repeatedly.
            if (audio_.isStreamOpen()) {
                audio_.closeStream();
            }
        });
    }

    AudioStreamState StreamState() override {
        if (!audio_.isStreamOpen()) {
            return AudioStreamState::Closed;
        }
        return audio_.isStreamRunning() ? AudioStreamState::Running : AudioStreamState::Stopped;
    }

    void SetErrorCallback(AudioErrorCallback callback) override { errorCallback().store(callback); }
    bool TakeReportedError(std::string& text) override { return reportedError().Take(text); }

private:
    // Runs one library call and turns an RtAudioError into a report and false; other exceptions
    // pass through.
    template <typename F> bool Call(F&& f) {
        try {
            f();
            return true;
        } catch (const RtAudioError& e) {
            Report(e.getMessage());
            return false;
        }
    }

    static void Report(const std::string& text) {
        // Loaded once into a local, so the pointer tested is the pointer called even if another
        // thread replaces it in between.
        if (const AudioErrorCallback callback = errorCallback().load()) {
            callback(text);
        }
    }

    // Runs on the audio thread. The callback's result goes back to the library, where a nonzero
    // value ends the stream; stream time and status are not passed on.
    static int Trampoline(void* output, void* input, unsigned frames, double, RtAudioStreamStatus,
                          void* self) {
        auto* device = static_cast<RtAudioDevice*>(self);
        return device->callback_(static_cast<double*>(output), static_cast<double*>(input), frames,
                                 device->userData_);
    }

    // RtAudio 5's error callback carries no user data, so the installed callback is process-wide. It
    // may come on the driver's audio thread, so the text only waits in the slot for the UI thread.
    static void ErrorTrampoline(RtAudioError::Type, const std::string& text) { reportedError().Put(text); }
    static std::atomic<AudioErrorCallback>& errorCallback() {
        static std::atomic<AudioErrorCallback> callback{nullptr};
        return callback;
    }

    RtAudio audio_;
    AudioCallback callback_ = nullptr;
    void* userData_ = nullptr;
};

} // namespace

std::unique_ptr<AudioDevice> MakeRtAudioDevice(std::uint32_t driver) {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    if (driver == kDriverJack) {
        api = RtAudio::UNIX_JACK;
    } else if (driver == kDriverAlsa) {
        api = RtAudio::LINUX_ALSA;
    } else {
        return nullptr;
    }
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    // Checked beforehand because RtAudio's constructor falls back to another API when the
    // requested one is not built in, and the caller would get a different driver than it asked
    // for.
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) {
        return nullptr;
    }
    try {
        return std::make_unique<RtAudioDevice>(api);
    } catch (const RtAudioError&) {
        return nullptr;
    }
}
