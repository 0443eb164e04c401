/*
 * Converts between WAV files and per-channel float samples. Reading loads the whole file, walks
 * its chunks to find the format and the samples, checks both and only then decodes, so the
 * caller's audio is unchanged on failure. Writing produces 32-bit float, with the sizes worked out
 * beforehand so the header is written once, in order. Header numbers are handled byte by byte as
 * little-endian, while float samples are copied as they lie in memory, which relies on a
 * little-endian machine.
 */
#include "tools/qvhost/wav_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qvhost {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 64;
// What the RIFF size counts besides the samples: "WAVE", the fmt, fact and data chunk heads.
constexpr std::uint64_t kFloatHeaderBytes = 4 + (8 + 18) + (8 + 4) + 8;

// The top byte is made unsigned before the shift, since 0x80 or more shifted by 24 does not fit in
// an int. Bytes 10 27 00 00 (hex) give 10000.
std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t U16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

void PutU32(std::ofstream& f, std::uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
}
void PutU16(std::ofstream& f, std::uint16_t v) {
    const char b[2] = {char(v), char(v >> 8)};
    f.write(b, 2);
}

} // namespace

bool ReadWav(const std::string& path, WavAudio& audio, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    // Each chunk is a 4-byte name, a 4-byte size and a body. The walk goes on after a match, so
    // fmt may come after data, and of repeated ones the last counts.
    while (pos + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + pos;
        const std::size_t size = U32(chunk + 4);
        const std::size_t body = pos + 8;
        const std::size_t avail = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
            format = U16(chunk + 8);
            channels = U16(chunk + 10);
            rate = U32(chunk + 12);
            bits = U16(chunk + 22);
            if (format == kFormatExtensible && size >= 40 && avail >= 40) {
                format = U16(chunk + 8 + 24); // the sub-format's first two bytes
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = bytes.data() + body;
            dataSize = std::min(size, avail); // a truncated file keeps what it has
        }
        // Chunks are padded to an even length: a 5-byte body at 20 puts the next chunk at 26. An
        // oversized length moves pos past the end and ends the loop.
        pos = body + size + (size & 1);
    }
    const bool pcm = format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == kFormatFloat && (bits == 32 || bits == 64);
    // A missing fmt chunk leaves these fields zero and is caught here too.
    if (data == nullptr || channels == 0 || channels > kMaxChannels || rate == 0 || (!pcm && !flt)) {
        error = path + ": unsupported WAV (want 16/24/32-bit PCM or 32/64-bit float)";
        return false;
    }
    if (rate < kMinSampleRate || rate > kMaxSampleRate) {
        error = path + ": a sample rate of " + std::to_string(rate) + " Hz is outside " +
                std::to_string(kMinSampleRate) + ".." + std::to_string(kMaxSampleRate);
        return false;
    }
    const std::size_t bytesPerSample = bits / 8;
    // The division drops an incomplete last frame: 10 bytes of 16-bit stereo, at 4 bytes a frame,
    // give 2 frames.
    const std::size_t frames = dataSize / (bytesPerSample * channels);
    audio.sampleRate = int(rate);
    audio.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            const std::uint8_t* s = data + (i * channels + c) * bytesPerSample;
            float v = 0.0f;
            if (flt && bits == 32) {
                std::memcpy(&v, s, 4);
            } else if (flt) {
                double d = 0.0;
                std::memcpy(&d, s, 8);
                v = float(d);
            } else if (bits == 16) {
                v = float(std::int16_t(U16(s))) / 32768.0f;
            } else if (bits == 24) {
                // The three bytes go into the top of 32 bits so that shifting back by 8 extends
                // the sign: FF FF FF becomes -256, then -1.
                const std::int32_t x =
                    std::int32_t((s[0] << 8) | (s[1] << 16) | (std::uint32_t(s[2]) << 24)) >> 8;
                v = float(x) / 8388608.0f;
            } else {
                v = float(double(std::int32_t(U32(s))) / 2147483648.0);
            }
            audio.channels[c][i] = v;
        }
    }
    return true;
}

bool WriteWavFloat(const std::string& path, const WavAudio& audio, std::string& error) {
    const auto channels = std::uint16_t(audio.channels.size());
    if (channels == 0 || audio.sampleRate <= 0) {
        error = "nothing to write to " + path;
        return false;
    }
    // 64-bit arithmetic keeps a long recording from wrapping before the check. The 32-bit RIFF
    // size also counts 50 header bytes, so stereo stops at 536870905 frames. A refusal comes
    // before the file is opened and leaves an existing one alone.
    const std::uint64_t dataSize = std::uint64_t(audio.Frames()) * channels * 4;
    if (dataSize > 0xFFFFFFFFull - kFloatHeaderBytes) {
        error = path + ": too long for a WAV file";
        return false;
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    // A float file carries the 18-byte format record (with its empty extension size) and a fact
    // chunk with the frame count, as other tools expect of a non-PCM WAV.
    f.write("RIFF", 4);
    PutU32(f, std::uint32_t(kFloatHeaderBytes + dataSize));
    f.write("WAVEfmt ", 8);
    PutU32(f, 18);
    PutU16(f, kFormatFloat);
    PutU16(f, channels);
    PutU32(f, std::uint32_t(audio.sampleRate));
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 384000 and 8.
    PutU32(f, std::uint32_t(audio.sampleRate) * channels * 4);
    PutU16(f, std::uint16_t(channels * 4));
    PutU16(f, 32);
    PutU16(f, 0);
    f.write("fact", 4);
    PutU32(f, 4);
    PutU32(f, std::uint32_t(audio.Frames()));
    f.write("data", 4);
    PutU32(f, std::uint32_t(dataSize));
    std::vector<float> frame(channels);
    for (std::size_t i = 0; i < audio.Frames(); ++i) {
        // Samples are interleaved one frame at a time; each channel must hold at least Frames()
        // samples.
        for (std::size_t c = 0; c < channels; ++c) {
            frame[c] = audio.channels[c][i];
        }
        f.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(channels * 4));
    }
    // Closing flushes what is still buffered, and the stream remembers an earlier failed write, so
    // one test covers them all. After a failure the incomplete file stays in place.
    f.close();
    if (!f) {
        error = "write failed for " + path;
        return false;
    }
    return true;
}

} // namespace qvhost
