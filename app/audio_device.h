#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The audio library as the standalone uses it: one object per driver API, devices by id, one duplex
// stream of non-interleaved 64-bit float buffers, failures as results (never exceptions) and
// asynchronous errors through a callback. RtAudio sits behind it; tests put a fake in its place.

struct AudioDeviceInfo {
    std::string name;
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 0;
    bool isDefaultInput = false;
    bool isDefaultOutput = false;
    std::vector<std::uint32_t> sampleRates;
    std::uint32_t preferredSampleRate = 0;
};

struct AudioStreamChannels {
    std::uint32_t deviceId = 0;
    std::uint32_t channels = 0;
    std::uint32_t firstChannel = 0;
};

enum class AudioStreamState { Closed, Stopped, Running };

// Driver audio thread: buffers hold `frames` frames per channel, channel after channel. Returns 0 to
// go on, 2 to abort the stream.
using AudioCallback = int (*)(double* output, double* input, std::uint32_t frames, void* userData);
// Any thread the library reports from.
using AudioErrorCallback = void (*)(const std::string& text);

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual std::vector<std::uint32_t> DeviceIds() = 0;
    virtual AudioDeviceInfo GetDeviceInfo(std::uint32_t id) = 0;
    // input may be null for an output-only stream. bufferFrames is the requested size; the library
    // may change it. streamName names the stream where the API shows one (JACK's client name).
    virtual bool OpenStream(const AudioStreamChannels& output, const AudioStreamChannels* input,
                            std::uint32_t sampleRate, std::uint32_t& bufferFrames, AudioCallback callback,
                            void* userData, const std::string& streamName) = 0;
    virtual bool StartStream() = 0;
    virtual bool StopStream() = 0;
    virtual void CloseStream() = 0;
    virtual AudioStreamState StreamState() = 0;
    virtual void SetErrorCallback(AudioErrorCallback callback) = 0;
    // UI thread: the next error text the library reported from one of its own threads, which must not
    // write to a stream themselves (the audio thread among them). False when none waits.
    virtual bool TakeReportedError(std::string& /*text*/) { return false; }
};

// Driver numbers of the settings file.
enum : std::uint32_t { kDriverJack = 0, kDriverAlsa = 1 };
const char* AudioDriverName(std::uint32_t driver); // "JACK", "ALSA"; empty for others

// A device object on RtAudio for a driver number; null for a number other than 0 and 1 or when the
// library was built without that API.
std::unique_ptr<AudioDevice> MakeRtAudioDevice(std::uint32_t driver);
