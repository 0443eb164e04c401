/*
 * Runs a plug-in offline, block by block, and writes its output to a stereo float WAV. Options
 * that can be judged without the plug-in are checked first; then the module is opened, the input
 * connected, and state, preset and parameters applied before processing starts. Parameter settings
 * go to the controller at once and are also collected as id and normalized value, which the first
 * block carries to the processor. The option parsers and the opening, input and state steps are
 * separate functions that return false with a message.
 */
#include "tools/qvhost/render_job.h"

#include "tools/qvhost/listings.h"
#include "tools/qvhost/vst3_instance.h"
#include "tools/qvhost/vst3_module.h"
#include "tools/qvhost/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qvhost {

namespace {

constexpr double kDefaultRate = 48000.0;
constexpr double kTempo = 120.0;
constexpr int kMaxBlock = 1 << 16;
constexpr double kMaxSeconds = 3600.0;
// A float stereo WAV's data chunk must fit a 32-bit size beside its header.
constexpr std::uint64_t kMaxWavFrames = (0xFFFFFFFFull - 64) / (2 * sizeof(float));

// The end pointer must reach the end of the string, so trailing text fails. An empty string would
// pass that test, as its start is its end, and is therefore refused separately. Infinity and NaN
// parse but are refused as well.
bool ParseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(out);
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the test below catches a failed open, write or flush in one
    // place.
    f.close();
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    // Stream buffer iterators deliver the raw bytes, whitespace included, and assign replaces
    // whatever the vector held.
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// On success the caller owns both objects and must destroy the instance before the module. A
// module without an audio class stays loaded in the caller's pointer although the result is false.
bool OpenAudioModule(const std::string& bundle, std::unique_ptr<Vst3Module>& module,
                     std::unique_ptr<Vst3Instance>& plugin, std::string& error) {
    module = Vst3Module::Load(bundle, error);
    if (!module) {
        return false;
    }
    const int cls = module->AudioModuleClass();
    if (cls < 0) {
        error = bundle + " has no audio module class";
        return false;
    }
    plugin = Vst3Instance::Create(*module, cls, error);
    return plugin != nullptr;
}

// Fits the audio to the plug-in's input and reports in channels how many to feed. It changes the
// caller's audio: channels past the second are dropped, and mono may be doubled. Call it before
// Start, since VST3 allows a new bus arrangement only while the component is inactive.
bool ConnectInput(Vst3Instance& plugin, WavAudio& input, const std::string& path, int& channels,
                  std::string& error) {
    const auto buses = plugin.Buses();
    const bool hasInput = std::any_of(buses.begin(), buses.end(), [](const BusRecord& b) {
        return b.mediaType == V3_AUDIO && b.direction == V3_INPUT;
    });
    if (!hasInput || input.channels.empty()) {
        error = "the plug-in has no audio input for " + path;
        return false;
    }
    if (input.channels.size() > 2) {
        input.channels.resize(2);
    }
    channels = int(input.channels.size());
    v3_speaker_arrangement in = channels == 1 ? V3_SPEAKER_M : (V3_SPEAKER_L | V3_SPEAKER_R);
    v3_speaker_arrangement out = V3_SPEAKER_L | V3_SPEAKER_R;
    // The file's own layout is offered first. Only a refused mono layout is tried again, as
    // stereo; a refused stereo layout leaves the plug-in with the arrangement it has.
    if (plugin.processor->set_bus_arrangements(plugin.processor.Get(), &in, 1, &out, 1) != V3_OK &&
        channels == 1) {
        input.channels.push_back(input.channels[0]); // a stereo-only input gets the mono file twice
        channels = 2;
        in = V3_SPEAKER_L | V3_SPEAKER_R;
        plugin.processor->set_bus_arrangements(plugin.processor.Get(), &in, 1, &out, 1);
    }
    plugin.component->activate_bus(plugin.component.Get(), V3_AUDIO, V3_INPUT, 0, 1);
    return true;
}

// Either part may be left out: an empty path skips the state and an empty list the parameters.
// Pairs are appended to initial, so several calls can share one list. The first failure stops the
// work, and settings already made stay in the plug-in.
bool ApplyStateAndParams(Vst3Instance& plugin, const std::string& stateIn,
                         const std::vector<ParamSetting>& params,
                         std::vector<std::pair<v3_param_id, double>>& initial, JobError& error,
                         const char* option) {
    if (!stateIn.empty()) {
        std::vector<std::uint8_t> state;
        if (!ReadFile(stateIn, state, error.message)) {
            return false;
        }
        if (!plugin.LoadState(state, error.message)) {
            error.message = stateIn + ": " + error.message;
            return false;
        }
    }
    // Parameters by title, sent as a host sends them: to the controller and in the first block.
    for (const ParamSetting& s : params) {
        const auto p = plugin.FindParam(s.title);
        if (!p) {
            error.Usage("the plug-in has no parameter titled \"" + s.title +
                        "\" (qvhost params BUNDLE lists them)");
            return false;
        }
        double min = 0.0;
        double max = 0.0;
        PlainRange(plugin, p->id, min, max);
        // A plain range may run downwards, so the ends are sorted first: with 0..-60, a value of
        // -20 is inside. The negated form also refuses a NaN, for which every comparison is false.
        if (!(s.plainValue >= std::min(min, max) && s.plainValue <= std::max(min, max))) {
            char text[200];
            std::snprintf(text, sizeof(text), "%s \"%s\": %g is outside its range %g..%g", option,
                          p->title.c_str(), s.plainValue, min, max);
            error.Usage(text);
            return false;
        }
        // The controller does the conversion because the mapping need not be linear; a plain value
        // halfway through the range is not necessarily 0.5.
        const double normalized =
            plugin.controller->plain_parameter_to_normalised(plugin.controller.Get(), p->id, s.plainValue);
        plugin.SetParamNormalized(p->id, normalized);
        initial.emplace_back(p->id, normalized);
    }
    return true;
}

bool ParseNote(const std::string& text, NoteSpec& note, std::string& error) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Cuts at each colon, so "60:100:0:1.5" gives "60", "100", "0" and "1.5". The rest after the
    // last colon is added below. An empty field stays as an empty part and then fails as a number.
    for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1) {
        parts.push_back(text.substr(start, colon - start));
    }
    parts.push_back(text.substr(start));
    double pitch = 0, velocity = 0, on = 0, off = 0;
    if (parts.size() != 4 || !ParseNumber(parts[0], pitch) || !ParseNumber(parts[1], velocity) ||
        !ParseNumber(parts[2], on) || !ParseNumber(parts[3], off)) {
        error = "--note wants PITCH:VEL:ON_S:OFF_S, got \"" + text + "\"";
        return false;
    }
    // The pitch must be whole, while a fractional velocity is accepted and rounded below: 99.6
    // becomes 100. A note that ends where it starts is refused.
    if (pitch < 0 || pitch > 127 || pitch != std::floor(pitch) || velocity < 1 || velocity > 127 || on < 0 ||
        off <= on) {
        error = "--note \"" + text + "\": pitch 0..127, velocity 1..127 and 0 <= ON_S < OFF_S";
        return false;
    }
    note = {int(pitch), int(std::lround(velocity)), on, off};
    return true;
}

bool ParseParamSetting(const std::string& text, ParamSetting& setting, std::string& error) {
    // The last equals sign splits the text, so a title may contain one: "A=B=0.5" sets "A=B" to
    // 0.5. An equals sign in first place would mean an empty title.
    const std::size_t eq = text.rfind('=');
    double value = 0.0;
    if (eq == std::string::npos || eq == 0 || !ParseNumber(text.substr(eq + 1), value)) {
        error = "--param wants TITLE=PLAIN_VALUE, got \"" + text + "\"";
        return false;
    }
    setting = {text.substr(0, eq), value};
    return true;
}

bool Render(const RenderOptions& o, RenderReport& report, JobError& error) {
    if (o.blockSize < 1 || o.blockSize > kMaxBlock) {
        error.Usage("--block must be 1.." + std::to_string(kMaxBlock));
        return false;
    }
    // Written as a negation so that a NaN is refused too.
    if (!(o.seconds > 0.0) || o.seconds > kMaxSeconds) {
        error.Usage("--seconds must be above 0 and at most 3600");
        return false;
    }
    WavAudio input;
    if (!o.inputPath.empty() && !ReadWav(o.inputPath, input, error.message)) {
        return false;
    }
    // An explicit rate wins, then the input file's, then 48000 Hz. Zero stands for not given in
    // both places.
    double rate =
        o.sampleRate > 0.0 ? o.sampleRate : (input.sampleRate > 0 ? input.sampleRate : kDefaultRate);
    if (!(rate >= kMinSampleRate && rate <= kMaxSampleRate)) {
        error.Usage("--rate must be " + std::to_string(kMinSampleRate) + ".." +
                    std::to_string(kMaxSampleRate));
        return false;
    }
    const long total = std::lround(o.seconds * rate);
    // With 8 bytes per stereo frame the limit is 536870903 frames. An hour at 96000 Hz is
    // 345600000 and fits; an hour at 192000 Hz is 691200000 and does not.
    if (std::uint64_t(total) > kMaxWavFrames) {
        error.Usage(std::to_string(total) + " frames (" + std::to_string(int(o.seconds)) + " s at " +
                    std::to_string(int(rate)) + " Hz) do not fit a WAV file; at most " +
                    std::to_string(kMaxWavFrames));
        return false;
    }
    for (const NoteSpec& n : o.notes) {
        // Such a note would never sound, but it only earns a warning and the render goes on.
        if (n.onSeconds >= o.seconds) {
            char text[160];
            std::snprintf(text, sizeof(text), "the note %d at %.3f s starts after the render ends at %.3f s",
                          n.pitch, n.onSeconds, o.seconds);
            report.warnings.push_back(text);
        }
    }
    // The input is not resampled, so its rate must equal the render's. That can only differ when a
    // rate was given explicitly.
    if (input.sampleRate > 0 && double(input.sampleRate) != rate) {
        error.Usage(o.inputPath + " is at " + std::to_string(input.sampleRate) + " Hz, not the render's " +
                    std::to_string(int(rate)) + " Hz of --rate");
        return false;
    }

    // The module is declared first so that it is destroyed last, after the instance made from it.
    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<Vst3Instance> plugin;
    if (!OpenAudioModule(o.bundle, module, plugin, error.message)) {
        return false;
    }

    int inChannels = 0;
    if (!input.channels.empty() && !ConnectInput(*plugin, input, o.inputPath, inChannels, error.message)) {
        error.commandLine = true; // an --input for a plug-in that takes none
        return false;
    }

    std::vector<std::pair<v3_param_id, double>> initial;
    // The state first, then the preset over it, then the parameters over both.
    if (!ApplyStateAndParams(*plugin, o.stateIn, {}, initial, error)) {
        return false;
    }
    if (!o.preset.empty() && !LoadProgram(*module, *plugin, o.preset, error)) {
        return false;
    }
    if (!ApplyStateAndParams(*plugin, "", o.params, initial, error)) {
        return false;
    }
    // Gives work that the plug-in deferred to the host's run loop a chance to finish before
    // processing starts.
    module->Host().RunTimers();

    if (!plugin->Start(rate, o.blockSize, V3_SAMPLE_32, V3_OFFLINE, error.message)) {
        return false;
    }

    WavAudio out;
    out.sampleRate = int(rate);
    out.channels.assign(2, std::vector<float>(std::size_t(total)));
    std::vector<std::vector<float>> inBlock(2, std::vector<float>(std::size_t(o.blockSize)));
    std::vector<std::vector<float>> outBlock(2, std::vector<float>(std::size_t(o.blockSize)));
    float* inPtr[2] = {inBlock[0].data(), inBlock[1].data()};
    float* outPtr[2] = {outBlock[0].data(), outBlock[1].data()};
    long nonFinite = 0;

    for (long pos = 0; pos < total; pos += o.blockSize) {
        // The last block may be short: 1100 frames in blocks of 512 run as 512, 512 and 76.
        const int frames = int(std::min<long>(o.blockSize, total - pos));
        if (pos == 0) {
            for (const auto& [id, value] : initial) {
                plugin->inputChanges.Add(id, 0, value);
            }
        }
        // Every note is compared with every block, and events carry their offset from the block's
        // start. At 48000 Hz in blocks of 512, a note at 0.5 s is sample 24000, which is offset
        // 448 in the block at 23552. A note-off at or past the end of the render is not sent.
        for (const NoteSpec& n : o.notes) {
            const long on = std::lround(n.onSeconds * rate);
            const long off = std::lround(n.offSeconds * rate);
            if (on >= pos && on < pos + frames) {
                plugin->inputEvents.Add(
                    NoteOnEvent(std::int32_t(on - pos), n.pitch, float(n.velocity) / 127.0f));
            }
            if (off >= pos && off < pos + frames) {
                plugin->inputEvents.Add(NoteOffEvent(std::int32_t(off - pos), n.pitch));
            }
        }
        for (int c = 0; c < inChannels; ++c) {
            const auto& src = input.channels[std::size_t(c)];
            for (int i = 0; i < frames; ++i) {
                const std::size_t at = std::size_t(pos + i);
                // Input shorter than the render continues as silence; a longer one is cut off at
                // the end.
                inBlock[std::size_t(c)][std::size_t(i)] = at < src.size() ? src[at] : 0.0f;
            }
        }
        v3_process_context ctx{};
        ctx.state = V3_PROCESS_CTX_PLAYING | V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_TEMPO_VALID |
                    V3_PROCESS_CTX_TIME_SIG_VALID | V3_PROCESS_CTX_CONT_TIME_VALID;
        ctx.sample_rate = rate;
        ctx.project_time_in_samples = pos;
        ctx.continuous_time_in_samples = pos;
        ctx.bpm = kTempo;
        // Seconds times beats per second: sample 24000 at 48000 Hz is 0.5 s, which at 120 BPM is 1
        // quarter note.
        ctx.project_time_quarters = double(pos) / rate * kTempo / 60.0;
        ctx.time_sig_numerator = 4;
        ctx.time_sig_denom = 4;

        const v3_result r =
            plugin->Process(frames, inChannels > 0 ? reinterpret_cast<void**>(inPtr) : nullptr, inChannels,
                            reinterpret_cast<void**>(outPtr), 2, &ctx);
        if (r != V3_OK) {
            error.message = "the plug-in failed to process the block at sample " + std::to_string(pos) +
                            ": " + ResultText(r);
            return false;
        }
        for (int q = 0; q < plugin->outputChanges.QueueCount(); ++q) {
            report.outputParamChanges += plugin->outputChanges.PointCount(q);
        }
        report.outputEvents += int(plugin->outputEvents.Events().size());
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < frames; ++i) {
                const float v = outBlock[std::size_t(c)][std::size_t(i)];
                // Non-finite samples are counted and kept out of the peak. The loop runs on, so
                // the error below can give their total.
                if (!std::isfinite(v)) {
                    ++nonFinite;
                } else {
                    report.peak = std::max(report.peak, std::fabs(v));
                }
                out.channels[std::size_t(c)][std::size_t(pos + i)] = v;
            }
        }
    }
    report.frames = total;
    // Processing is stopped before the result is judged, so the instance is also stopped when the
    // samples are refused. In that case neither state nor WAV is written.
    plugin->Stop();
    if (nonFinite > 0) {
        error.message = "the plug-in produced " + std::to_string(nonFinite) + " non-finite samples";
        return false;
    }

    if (!o.stateOut.empty()) {
        std::vector<std::uint8_t> state;
        if (!plugin->SaveState(state, error.message) || !WriteFile(o.stateOut, state, error.message)) {
            return false;
        }
    }
    // An exact zero means that no finite sample differed from zero, so even very quiet noise
    // avoids this warning.
    if (o.notes.empty() && o.inputPath.empty() && report.peak == 0.0f) {
        report.warnings.push_back(
            "no --note was given: the instrument is silent without notes, so the file is silent");
    }
    // Without an output path the render still counts as a success, with its figures in the report.
    // The state is saved first, so a failure there leaves no WAV.
    return o.outPath.empty() || WriteWavFloat(o.outPath, out, error.message);
}

} // namespace qvhost
