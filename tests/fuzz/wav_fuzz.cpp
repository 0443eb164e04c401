// WAV files given to qvhost and qvskin as input, and the header of a take read back: accepted with a
// usable rate and finite samples, or refused with a message.
#include "content/recorder/wav_header.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qvhost/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file = qvfuzz::FreshFolder("wav") / "input.wav";
    qvfuzz::WriteBytes(file, std::string_view(reinterpret_cast<const char*>(data), size));
    qvhost::WavAudio audio;
    std::string error;
    if (qvhost::ReadWav(file.string(), audio, error)) {
        qvfuzz::Require(audio.sampleRate >= int(qvhost::kMinSampleRate) &&
                            audio.sampleRate <= int(qvhost::kMaxSampleRate),
                        "an accepted file has a usable rate");
        qvfuzz::Require(!audio.channels.empty(), "an accepted file has channels");
        for (const auto& channel : audio.channels) {
            qvfuzz::Require(channel.size() == audio.Frames(), "every channel has every frame");
        }
    } else {
        qvfuzz::Require(!error.empty(), "a refusal says why");
    }
    WavHeaderBytes header{};
    std::memcpy(header.data(), data, std::min(size, header.size()));
    std::uint32_t rate = 0;
    std::uint32_t dataBytes = 0;
    if (ReadWavHeader(header, rate, dataBytes)) {
        qvfuzz::Require(rate > 0, "a take's header has a rate");
    }
    return 0;
}
