// qvhost: a headless VST3 host for checking a build.
//   qvhost info BUNDLE
//   qvhost moduleinfo BUNDLE [--out FILE]
//   qvhost render BUNDLE --out FILE.wav [--rate R] [--block N] [--seconds S]
//          [--note PITCH:VEL:ON_S:OFF_S ...] [--param TITLE=PLAIN_VALUE ...]
//          [--input FILE.wav] [--state-in FILE] [--state-out FILE]
#include "tools/qvhost/info_json.h"
#include "tools/qvhost/editor_job.h"
#include "tools/qvhost/render_job.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Usage(const char* problem) {
    if (problem != nullptr) {
        std::fprintf(stderr, "qvhost: %s\n", problem);
    }
    std::fprintf(stderr, "usage: qvhost info BUNDLE\n"
                         "       qvhost moduleinfo BUNDLE [--out FILE]\n"
                         "       qvhost render BUNDLE --out FILE.wav [--rate R] [--block N] [--seconds S]\n"
                         "              [--note PITCH:VEL:ON_S:OFF_S ...] [--param TITLE=PLAIN_VALUE ...]\n"
                         "              [--input FILE.wav] [--state-in FILE] [--state-out FILE]\n"
                         "       qvhost editor BUNDLE [--size WxH] [--scale S] [--seconds S] [--screenshot F.png]\n"
                         "              [--state-in FILE] [--value TITLE=PLAIN_VALUE ...] [--note P:V:ON_S:OFF_S ...]\n");
    return kExitUsage;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "qvhost: %s\n", message.c_str());
    return kExitFailure;
}

bool ParseDouble(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(out);
}

} // namespace

// qvhost editor BUNDLE [--size WxH] [--scale S] [--seconds S] [--screenshot F.png] [--state-in F]
//                      [--value TITLE=VALUE]... [--note P:V:ON:OFF]...
int RunEditorCommand(const std::string& bundle, int argc, char** argv) {
    qvhost::EditorOptions o;
    o.bundle = bundle;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return Usage((arg + " needs a value").c_str());
        }
        const char* value = argv[++i];
        std::string error;
        double number = 0.0;
        if (arg == "--size") {
            if (!qvhost::ParseSize(value, o.width, o.height, error)) {
                return Usage(error.c_str());
            }
        } else if (arg == "--scale" || arg == "--seconds") {
            if (!ParseDouble(value, number)) {
                return Usage((arg + " wants a number").c_str());
            }
            if (arg == "--scale") {
                o.scale = float(number);
            } else {
                o.seconds = number;
            }
        } else if (arg == "--screenshot") {
            o.screenshot = value;
        } else if (arg == "--state-in") {
            o.stateIn = value;
        } else if (arg == "--value") {
            qvhost::ParamSetting setting;
            if (!qvhost::ParseParamSetting(value, setting, error)) {
                return Usage(error.c_str());
            }
            if (setting.title.rfind("__", 0) == 0) {
                return Usage("--value sets host parameters by title; hidden values (\"__\" names) are not reachable "
                             "through a VST3 host");
            }
            o.values.push_back(setting);
        } else if (arg == "--note") {
            qvhost::NoteSpec note;
            if (!qvhost::ParseNote(value, note, error)) {
                return Usage(error.c_str());
            }
            o.notes.push_back(note);
        } else {
            return Usage(("unknown option " + arg).c_str());
        }
    }
    std::string error;
    if (!qvhost::RunEditor(o, error)) {
        return Fail(error);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage(nullptr);
    }
    const std::string command = argv[1];
    const std::string bundle = argv[2];
    if (command == "info") {
        if (argc != 3) {
            return Usage("info takes only the bundle");
        }
        std::string json;
        std::string error;
        if (!qvhost::InfoJson(bundle, json, error)) {
            return Fail(error);
        }
        std::printf("%s\n", json.c_str());
        return 0;
    }
    if (command == "moduleinfo") {
        if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--out")) {
            return Usage("moduleinfo takes the bundle and an optional --out FILE");
        }
        std::string json;
        std::string error;
        if (!qvhost::ModuleInfoJson(bundle, json, error)) {
            return Fail(error);
        }
        if (argc == 3) {
            std::printf("%s\n", json.c_str());
            return 0;
        }
        std::FILE* out = std::fopen(argv[4], "wb");
        const bool written = out != nullptr && std::fputs((json + "\n").c_str(), out) >= 0;
        if (out == nullptr || std::fclose(out) != 0 || !written) {
            return Fail(std::string("cannot write ") + argv[4]);
        }
        return 0;
    }
    if (command == "editor") {
        return RunEditorCommand(bundle, argc, argv);
    }
    if (command != "render") {
        return Usage(("unknown command \"" + command + "\"").c_str());
    }

    qvhost::RenderOptions o;
    o.bundle = bundle;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return Usage((arg + " needs a value").c_str());
        }
        const char* value = argv[++i];
        std::string error;
        double number = 0.0;
        if (arg == "--out") {
            o.outPath = value;
        } else if (arg == "--rate" || arg == "--block" || arg == "--seconds") {
            if (!ParseDouble(value, number)) {
                return Usage((arg + " wants a number").c_str());
            }
            if (arg == "--rate") {
                o.sampleRate = number;
            } else if (arg == "--block") {
                if (number != std::floor(number) || number < 1 || number > 65536) {
                    return Usage("--block wants a whole number 1..65536");
                }
                o.blockSize = int(number);
            } else {
                o.seconds = number;
            }
        } else if (arg == "--note") {
            qvhost::NoteSpec note;
            if (!qvhost::ParseNote(value, note, error)) {
                return Usage(error.c_str());
            }
            o.notes.push_back(note);
        } else if (arg == "--param") {
            qvhost::ParamSetting setting;
            if (!qvhost::ParseParamSetting(value, setting, error)) {
                return Usage(error.c_str());
            }
            o.params.push_back(setting);
        } else if (arg == "--input") {
            o.inputPath = value;
        } else if (arg == "--state-in") {
            o.stateIn = value;
        } else if (arg == "--state-out") {
            o.stateOut = value;
        } else {
            return Usage(("unknown option " + arg).c_str());
        }
    }
    if (o.outPath.empty()) {
        return Usage("render needs --out FILE.wav");
    }
    qvhost::RenderReport report;
    std::string error;
    if (!qvhost::Render(o, report, error)) {
        return Fail(error);
    }
    std::fprintf(stderr, "qvhost: wrote %s: %ld frames, peak %.3f\n", o.outPath.c_str(), report.frames,
                 double(report.peak));
    return 0;
}
