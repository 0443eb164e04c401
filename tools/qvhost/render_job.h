#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "framework/vst3/vst3_abi.h"
#include <string>
#include <vector>

namespace qvhost {

struct NoteSpec {
    int pitch = 60;
    int velocity = 100; // 1..127
    double onSeconds = 0.0;
    double offSeconds = 1.0;
};

// Why a job failed: a value the command line got wrong (exit 2), else the plug-in or a file (exit 1).
struct JobError {
    std::string message;
    bool commandLine = false;

    void Usage(std::string text) {
        message = std::move(text);
        commandLine = true;
    }
};

struct ParamSetting {
    std::string title;
    double plainValue = 0.0;
};

struct RenderOptions {
    std::string bundle;
    std::string outPath;
    double sampleRate = 0.0; // 0: the input file's rate, else 48000
    int blockSize = 512;
    double seconds = 4.0;
    std::vector<NoteSpec> notes;
    std::vector<ParamSetting> params;
    std::string inputPath;
    std::string stateIn;
    std::string stateOut;
    std::string preset; // a program's name or index, loaded after the state
};

// What a render reports besides the file.
struct RenderReport {
    long frames = 0;
    float peak = 0.0f;
    int outputParamChanges = 0; // points the plug-in wrote to the output parameter changes
    int outputEvents = 0;
    std::vector<std::string> warnings; // things the render did that a user may not have meant
};

// Parses "PITCH:VEL:ON_S:OFF_S" and "TITLE=VALUE"; false with a message on malformed text.
bool ParseNote(const std::string& text, NoteSpec& note, std::string& error);
bool ParseParamSetting(const std::string& text, ParamSetting& setting, std::string& error);

class Vst3Module;
class Vst3Instance;

// Loads a bundle and makes an instance of its audio module class; false with a message.
bool OpenAudioModule(const std::string& bundle, std::unique_ptr<Vst3Module>& module,
                     std::unique_ptr<Vst3Instance>& plugin, std::string& error);
// Restores a state file (when named) and sets parameters by title on the controller; the
// normalised values go into initial for the first block.
// option names the command-line option in messages.
bool ApplyStateAndParams(Vst3Instance& plugin, const std::string& stateIn,
                         const std::vector<ParamSetting>& params,
                         std::vector<std::pair<v3_param_id, double>>& initial, JobError& error,
                         const char* option = "--param");

struct WavAudio;
// Connects the first audio input bus for the file's audio, mono or stereo as it is (a mono file
// twice when the plug-in takes only stereo; channels past two are dropped); false with a message
// when the plug-in has no input.
bool ConnectInput(Vst3Instance& plugin, WavAudio& input, const std::string& path, int& channels,
                  std::string& error);

// Reads a whole file; false with a message.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Loads the bundle, renders offline as a host would and writes 32-bit float stereo. On any
// failure, returns false with a clear message.
bool Render(const RenderOptions& options, RenderReport& report, JobError& error);

} // namespace qvhost
