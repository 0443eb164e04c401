// qvhost: a headless VST3 host for checking a build. `qvhost --help` lists the commands.
#include "tools/qvhost/editor_job.h"
#include "tools/qvhost/info_json.h"
#include "tools/qvhost/listings.h"
#include "tools/qvhost/render_job.h"
#include "tools/qvhost/vst3_instance.h"
#include "tools/qvhost/vst3_module.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kHelp =
    "qvhost: a headless VST3 host for checking a build of the plug-ins.\n"
    "\n"
    "usage: qvhost COMMAND BUNDLE [OPTIONS]\n"
    "       qvhost help | --help | --version\n"
    "\n"
    "commands:\n"
    "  info BUNDLE                  the factory, classes, buses and parameters as JSON\n"
    "  moduleinfo BUNDLE [--out FILE]\n"
    "                               the bundle's moduleinfo.json (stdout without --out)\n"
    "  params BUNDLE                every parameter: title, plain range, default, unit and value labels\n"
    "  presets BUNDLE               the factory presets (programs), by index\n"
    "  render BUNDLE --out FILE.wav [options]\n"
    "                               renders offline at 120 BPM into a 32-bit float stereo WAV\n"
    "  editor BUNDLE [--size WxH] [--scale S] [--seconds S] [--screenshot F.png] [--state-in FILE]\n"
    "         [--value NAME=VALUE ...] [--overlay N] [--note PITCH:VEL:ON_S:OFF_S ...] [--input FILE.wav]\n"
    "                               opens the plug-in's view in a window, the processor running\n"
    "\n"
    "editor options:\n"
    "  --size WxH                   the window's size in pixels, kept inside the view's limits\n"
    "                               (default: the view's own size)\n"
    "  --scale S                    the view's content scale (default: the host's, 1)\n"
    "  --seconds S                  how long the window stays open, above 0 and at most 3600 (default 2);\n"
    "                               SIGTERM or SIGINT closes it sooner\n"
    "  --screenshot F.png           the window's pixels when the window closes (default none)\n"
    "  --state-in FILE              a state saved with render --state-out, loaded first\n"
    "  --value NAME=VALUE           a parameter by title at a plain value, else a value by the editor's\n"
    "                               name; \"__\" names are hidden values such as __visualSkin (repeatable)\n"
    "  --overlay N                  opens overlay 0..9 once the view is attached (default none)\n"
    "  --note PITCH:VEL:ON_S:OFF_S  a note played in real time (repeatable; default none)\n"
    "  --input FILE.wav             audio looped into the plug-in's input; the processor runs at its rate\n"
    "                               (default silence at 48000 Hz)\n"
    "\n"
    "render options:\n"
    "  --out FILE.wav               the file to write (required)\n"
    "  --rate HZ                    sample rate, 8000..384000 (default: the input's rate, else 48000)\n"
    "  --block N                    block size in frames, 1..65536 (default 512)\n"
    "  --seconds S                  length, above 0 and at most 3600 (default 4)\n"
    "  --note PITCH:VEL:ON_S:OFF_S  a note: pitch 0..127, velocity 1..127, on and off in seconds\n"
    "                               (repeatable; default none)\n"
    "  --param TITLE=VALUE          a parameter by title at a plain value within its range\n"
    "                               (repeatable; qvhost params lists titles and ranges)\n"
    "  --preset NAME|INDEX          loads a factory preset first (default none; qvhost presets lists them)\n"
    "  --input FILE.wav             audio for the plug-in's input bus, mono or stereo (default none)\n"
    "  --state-in FILE              a state saved with --state-out, loaded before the preset and parameters\n"
    "  --state-out FILE             saves the state after the render\n"
    "\n"
    "exit status: 0 done, 1 the plug-in or a file failed, 2 the command line was wrong\n";

// The message goes to stderr, which keeps stdout for the JSON and listings that callers may pipe.
// The returned status is meant to be passed straight out of main, so callers write return
// Usage(...).
int Usage(const std::string& problem) {
    std::fprintf(stderr, "qvhost: %s (qvhost --help lists the commands)\n", problem.c_str());
    return kExitUsage;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "qvhost: %s\n", message.c_str());
    return kExitFailure;
}

// Picks the exit status from the error itself: a JobError marked commandLine ends with status 2
// and the hint about --help, any other with status 1 and the bare message.
int Fail(const qvhost::JobError& error) {
    return error.commandLine ? Usage(error.message) : Fail(error.message);
}

// The whole text must be one finite number. "1.5x" stops before the end and fails, "" consumes
// nothing and fails, and "inf" or "nan" parse but fail the last test. The output is written even
// on failure, so callers must look at the result first.
bool ParseDouble(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(out);
}

// One instance of the bundle's audio module, or null with a message.
std::unique_ptr<qvhost::Vst3Instance>
OpenInstance(const std::string& bundle, std::unique_ptr<qvhost::Vst3Module>& module, std::string& error) {
    // The module is handed to the caller instead of being kept here, because it has to stay loaded
    // for as long as the returned instance is used.
    module = qvhost::Vst3Module::Load(bundle, error);
    if (!module) {
        return nullptr;
    }
    const int cls = module->AudioModuleClass();
    // A negative index means the factory offers no audio module class, for example when a bundle
    // holds other kinds of class only.
    if (cls < 0) {
        error = bundle + " has no audio module class";
        return nullptr;
    }
    return qvhost::Vst3Instance::Create(*module, cls, error);
}

// %g keeps six significant digits and drops trailing zeros, so 0.5 prints as "0.5", 20000 as
// "20000" and 1234567 as "1.23457e+06". The buffer has ample room for the longest such text.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

int ListParams(const std::string& bundle) {
    // Declared before the instance so that it is destroyed after it: locals go in reverse order,
    // and the instance runs code that lives in the module.
    std::unique_ptr<qvhost::Vst3Module> module;
    std::string error;
    auto plugin = OpenInstance(bundle, module, error);
    if (!plugin) {
        return Fail(error);
    }
    // The namespace qualifier selects the function that collects the listings, not this one of the
    // same name that prints them.
    for (const qvhost::ParamListing& p : qvhost::ListParams(*plugin)) {
        // One line per parameter, for example "Cutoff: 20..20000, default 1000 (1.0 kHz), unit
        // Hz". The number is the plain default and the text in brackets is how the plug-in words
        // it. Unit and values are appended only when there are some.
        std::string line = p.title + ": " + Number(p.min) + ".." + Number(p.max) + ", default " +
                           Number(p.defaultPlain) + " (" + p.defaultText + ")";
        if (!p.units.empty()) {
            line += ", unit " + p.units;
        }
        if (!p.valueLabels.empty()) {
            line += ", values";
            for (std::size_t i = 0; i < p.valueLabels.size(); ++i) {
                // The first label follows a space and later ones a bar, giving "values Off | Low |
                // High".
                line += (i == 0 ? " " : " | ") + p.valueLabels[i];
            }
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int ListPresets(const std::string& bundle) {
    std::unique_ptr<qvhost::Vst3Module> module;
    std::string error;
    auto plugin = OpenInstance(bundle, module, error);
    if (!plugin) {
        return Fail(error);
    }
    const auto names = qvhost::ListPrograms(*plugin);
    // The printed index counts from 0 and is the number that --preset accepts. A plug-in without
    // programs prints nothing and still exits with 0.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::printf("%zu %s\n", i, names[i].c_str());
    }
    return 0;
}

// Turns the options into a RenderOptions, lets qvhost::Render do the work and reports the outcome.
// Parsing stops at the first bad option, before the bundle is loaded.
int Render(const std::string& bundle, int argc, char** argv) {
    qvhost::RenderOptions o;
    o.bundle = bundle;
    // The program name, command and bundle fill argv[0] to argv[2], so options start at 3. Each
    // takes exactly one value, and the loop moves on by two: once at ++i below and once here.
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before the option is recognised, so an unknown word at the very end is reported
        // as needing a value. It also guarantees that the read of argv[++i] stays inside the
        // arguments.
        if (i + 1 >= argc) {
            return Usage(arg + " needs a value");
        }
        const char* value = argv[++i];
        std::string error;
        double number = 0.0;
        if (arg == "--out") {
            o.outPath = value;
        } else if (arg == "--rate" || arg == "--block" || arg == "--seconds") {
            if (!ParseDouble(value, number)) {
                return Usage(arg + " wants a number, got \"" + value + "\"");
            }
            if (arg == "--rate") {
                o.sampleRate = number;
            } else if (arg == "--block") {
                // The block is checked here because it is cast to int next: 512.5 would be cut to
                // 512 unnoticed, and a huge number does not fit an int. The limits of rate and
                // seconds are left to qvhost::Render.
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
                return Usage(error);
            }
            // Notes and parameters accumulate in command-line order, while a repeated single
            // option such as --out simply replaces the earlier value.
            o.notes.push_back(note);
        } else if (arg == "--param") {
            qvhost::ParamSetting setting;
            if (!qvhost::ParseParamSetting(value, setting, error)) {
                return Usage(error);
            }
            o.params.push_back(setting);
        } else if (arg == "--preset") {
            o.preset = value;
        } else if (arg == "--input") {
            o.inputPath = value;
        } else if (arg == "--state-in") {
            o.stateIn = value;
        } else if (arg == "--state-out") {
            o.stateOut = value;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    if (o.outPath.empty()) {
        return Usage("render needs --out FILE.wav");
    }
    qvhost::RenderReport report;
    qvhost::JobError error;
    const bool ok = qvhost::Render(o, report, error);
    // Warnings are printed before the result is looked at, so they also appear when the render
    // fails.
    for (const std::string& warning : report.warnings) {
        std::fprintf(stderr, "qvhost: warning: %s\n", warning.c_str());
    }
    if (!ok) {
        return Fail(error);
    }
    std::fprintf(stderr, "qvhost: wrote %s: %ld frames, peak %.3f\n", o.outPath.c_str(), report.frames,
                 double(report.peak));
    return 0;
}

// qvhost editor BUNDLE [--size WxH] [--scale S] [--seconds S] [--screenshot F.png] [--state-in F]
//                      [--value NAME=VALUE]... [--overlay N] [--note P:V:ON:OFF]... [--input F.wav]
int RunEditorCommand(const std::string& bundle, int argc, char** argv) {
    // Fields without an option keep the defaults of EditorOptions. The loop takes options in
    // pairs, as Render does.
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
            // NAME=VALUE has the same form as a render parameter and shares its parser. The name
            // is not looked up here: whether it is a parameter title or an editor value is settled
            // once the plug-in is open.
            qvhost::ParamSetting setting;
            if (!qvhost::ParseParamSetting(value, setting, error)) {
                return Usage(error.c_str());
            }
            o.values.push_back(setting);
        } else if (arg == "--note") {
            qvhost::NoteSpec note;
            if (!qvhost::ParseNote(value, note, error)) {
                return Usage(error.c_str());
            }
            o.notes.push_back(note);
        } else if (arg == "--overlay") {
            // The parse comes first in the chain, so the range tests only see a number that was
            // really read. Whole numbers are required because the value is cast to int: 3 passes,
            // 3.5 does not.
            if (!ParseDouble(value, number) || number != std::floor(number) || number < 0 || number > 9) {
                return Usage(std::string("--overlay wants an overlay index 0..9, got \"") + value + "\"");
            }
            o.overlay = int(number);
        } else if (arg == "--input") {
            o.inputPath = value;
        } else {
            return Usage(("unknown option " + arg).c_str());
        }
    }
    qvhost::JobError error;
    if (!qvhost::RunEditor(o, error)) {
        return Fail(error);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // With no arguments this is empty and falls through to the "no command given" message.
    const std::string first = argc >= 2 ? argv[1] : "";
    // Help and version count only when they stand alone. With a further word, "--help" is taken as
    // a command name and ends in the unknown command message.
    if (argc == 2 && (first == "--help" || first == "-h" || first == "help")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::printf("qvhost %s\n", QV_VERSION);
        return 0;
    }
    // The count is checked before the command is recognised, so a single unknown word is answered
    // with "no bundle given".
    if (argc < 3) {
        return Usage(argc < 2 ? "no command given" : "no bundle given");
    }
    const std::string command = argv[1];
    const std::string bundle = argv[2];
    // These three commands have no options, so one count check serves them all. Once params and
    // presets have returned, what remains is info.
    if (command == "info" || command == "params" || command == "presets") {
        if (argc != 3) {
            return Usage(command + " takes only the bundle");
        }
        if (command == "params") {
            return ListParams(bundle);
        }
        if (command == "presets") {
            return ListPresets(bundle);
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
        // Either just the bundle, or exactly --out and a file after it; five arguments put the
        // file at argv[4].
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
        // The file is opened only after the JSON exists, so a bundle that fails to load leaves an
        // earlier file untouched. Binary mode keeps the newlines as they are on every platform.
        std::FILE* out = std::fopen(argv[4], "wb");
        const bool written = out != nullptr && std::fputs((json + "\n").c_str(), out) >= 0;
        // The order matters. A null stream must not reach fclose, and fclose comes before the test
        // of written so that the stream is closed even after a failed write. Its own result counts
        // too, since buffered text may only reach the disk then.
        if (out == nullptr || std::fclose(out) != 0 || !written) {
            return Fail(std::string("cannot write ") + argv[4]);
        }
        return 0;
    }
    if (command == "editor") {
        return RunEditorCommand(bundle, argc, argv);
    }
    // The commands handled above have all returned, so anything but render is unknown here.
    if (command != "render") {
        return Usage("unknown command \"" + command + "\"");
    }
    return Render(bundle, argc, argv);
}
