// qvskin: draws the visual skins headless, from an instrument playing a given input.
//   qvskin render --skin N|--figure [--size WxH] [--frames K] [--fps F] [--input silence|sine|notes|FILE.wav]
//                 [--touch X,Y[,T]]... [--seed S] [--require-drawn] [--shrink K] --out F.png
//   qvskin bench [--skin N|--all|--figure] [--size WxH] [--seconds S] [--fps F] [--input ...]
#include "skins/framework/visual_skin_catalogue.h"
#include "tools/qvskin/skin_session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qvskin::InputKind;
using qvskin::SessionOptions;

constexpr int kMinSize = 8;
constexpr int kMaxSize = 4096;
constexpr int kMaxFrames = 100000;

const char* const kUsage =
    "usage: qvskin render --skin N|--figure [--size WxH] [--frames K] [--fps F]\n"
    "                     [--input silence|sine|notes|FILE.wav] [--touch X,Y[,T]]... [--seed S]\n"
    "                     [--require-drawn] [--shrink K]\n"
    "                     --out F.png\n"
    "       qvskin bench [--skin N|--all|--figure] [--size WxH] [--seconds S] [--fps F] [--input ...]\n"
    "Skins are 0..48; --figure draws the main view's resonator figure instead, and bench without\n"
    "--skin (or with --all) times every skin, one line each. Touch positions are fractions of the\n"
    "view, T the time in seconds (default 0); touches less than 0.2 s apart make one drag.\n"
    "--require-drawn exits with 3 when the skin (in bench: any skin) showed a failure panel. The\n"
    "skins' randomness comes from --seed (default 1), so runs repeat. --shrink K (1..4) draws at K\n"
    "times the size and writes the picture box-filtered down to it.\n";

// What Parse fills in and Render or Bench reads. An empty skin means --skin was not given, which
// bench takes as every skin. Only Render uses frames, shrink and out; only Bench uses seconds.
struct Arguments {
    std::string command;
    std::optional<int> skin;
    SessionOptions session;
    int frames = 30;
    int shrink = 1;
    bool requireDrawn = false;
    bool figure = false;
    bool all = false;
    double seconds = 3.0;
    std::string out;
};

// Takes the text only if all of it is one finite number: "3x" fails because characters are left
// over, an empty text fails in from_chars, and "inf" or "nan" parse but fail the isfinite test.
// from_chars ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> Number(std::string_view text) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Returns one part more than there are separators, and keeps empty parts: "1,,2" gives "1", "" and
// "2", and an empty text gives one empty part. Number refuses the empty ones later, so callers
// need only check the count. The parts point into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(by, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// An empty string when the arguments hold, else what is wrong with them.
std::string Parse(int argc, char** argv, Arguments& a) {
    if (argc < 2) {
        return "no command";
    }
    a.command = argv[1];
    if (a.command != "render" && a.command != "bench") {
        return "unknown command \"" + a.command + "\"";
    }
    a.session.input = InputKind::kNotes;
    for (int i = 2; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--require-drawn" || flag == "--figure" || flag == "--all") {
            (flag == "--figure" ? a.figure : flag == "--all" ? a.all : a.requireDrawn) = true;
            continue;
        }
        if (i + 1 >= argc) {
            return std::string(flag) + " needs a value";
        }
        // The next argument is the value whatever it looks like, even with leading dashes. It is
        // parsed as a number once for all options here; --input, --out, --size and --touch work
        // from the text instead.
        const std::string_view value = argv[++i];
        const auto number = Number(value);
        if (flag == "--skin") {
            if (!number || *number != std::floor(*number) || *number < 0 || *number >= kVisualSkinCount) {
                return "--skin takes a skin index 0..48";
            }
            a.skin = int(*number);
        } else if (flag == "--size") {
            const auto wh = Split(value, 'x');
            const auto w = wh.size() == 2 ? Number(wh[0]) : std::nullopt;
            const auto h = wh.size() == 2 ? Number(wh[1]) : std::nullopt;
            // The range is tested before the conversion to int, so the casts below cannot
            // overflow. A fraction is cut off: 100.7 becomes 100.
            if (!w || !h || *w < kMinSize || *h < kMinSize || *w > kMaxSize || *h > kMaxSize) {
                return "--size takes WxH, each 8..4096";
            }
            a.session.width = int(*w);
            a.session.height = int(*h);
        } else if (flag == "--frames") {
            if (!number || *number < 1 || *number > kMaxFrames) {
                return "--frames takes 1..100000";
            }
            a.frames = int(*number);
        } else if (flag == "--shrink") {
            if (!number || *number != std::floor(*number) || *number < 1 || *number > 4) {
                return "--shrink takes 1..4";
            }
            a.shrink = int(*number);
        } else if (flag == "--fps") {
            if (!number || *number < 1 || *number > 240) {
                return "--fps takes 1..240";
            }
            a.session.fps = *number;
        } else if (flag == "--seconds") {
            if (!number || *number <= 0 || *number > 600) {
                return "--seconds takes a duration up to 600";
            }
            a.seconds = *number;
        } else if (flag == "--input") {
            if (value == "silence") {
                a.session.input = InputKind::kSilence;
            } else if (value == "sine") {
                a.session.input = InputKind::kSine;
            } else if (value == "notes") {
                a.session.input = InputKind::kNotes;
            } else {
                a.session.input = InputKind::kWav;
                a.session.wavPath = std::string(value);
            }
        } else if (flag == "--touch") {
            const auto parts = Split(value, ',');
            // Parts that are not numbers are left out of v, so a difference in size shows a bad
            // one: "0.5,x" has two parts but one number. X and Y have no range check here because
            // ApplyTouches clamps them to 0..1.
            std::vector<double> v;
            for (std::string_view part : parts) {
                if (const auto n = Number(part)) {
                    v.push_back(*n);
                }
            }
            if (v.size() != parts.size() || v.size() < 2 || v.size() > 3 || (v.size() == 3 && v[2] < 0)) {
                return "--touch takes X,Y or X,Y,T";
            }
            a.session.touches.push_back({float(v[0]), float(v[1]), v.size() == 3 ? v[2] : 0.0});
        } else if (flag == "--seed") {
            // The limit lies just under 2^53, about 9.007e15, up to which a double holds each
            // whole number exactly, so the seed used is the one typed.
            if (!number || *number != std::floor(*number) || *number < 0 || *number > 9.0e15) {
                return "--seed takes a whole number";
            }
            a.session.seed = std::uint64_t(*number);
        } else if (flag == "--out") {
            a.out = std::string(value);
        } else {
            return "unknown option " + std::string(flag);
        }
    }
    // Checks that involve several options wait until the loop is done, since the options may come
    // in any order.
    if (int(a.skin.has_value()) + int(a.figure) + int(a.all) > 1) {
        return "--skin, --all and --figure exclude each other";
    }
    // The limit holds for the enlarged drawing, not the finished picture: 2048 wide with K = 2
    // gives 4096 and passes, 2049 gives 4098 and fails. With sides up to 4096 and K up to 4 the
    // product stays far inside int.
    if (a.session.width * a.shrink > kMaxSize || a.session.height * a.shrink > kMaxSize) {
        return "--shrink draws at the size times K, which must stay within 4096";
    }
    if (a.command == "render" && ((!a.skin && !a.figure) || a.all || a.out.empty())) {
        return "render needs --skin or --figure, and --out";
    }
    return {};
}

// The instrument's settings go to a scratch folder, so a run never touches the user's.
struct ScratchSettings {
    std::filesystem::path folder;
    ScratchSettings() {
        // mkdtemp replaces the X's in place with the name it chose, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/qvskin-XXXXXX";
        if (mkdtemp(name) != nullptr) {
            folder = name;
            setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        }
    }
    ~ScratchSettings() {
        std::error_code ignored;
        if (!folder.empty()) {
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

std::string Describe(int skin) {
    return std::to_string(skin) + " " + kVisualSkins[std::size_t(skin)].id;
}

std::string Outcome(const VisualSkinState& state) {
    if (state.skinDrawn) {
        return "drawn";
    }
    return state.statusText.empty() ? "failure panel" : "failure panel: " + state.statusText;
}

constexpr const char* kFigureName = "resonator figure";

// Returns the exit code: 1 when the session cannot be made or the picture not written, 3 when
// --require-drawn is set and the skin did not draw, else 0.
int Render(const Arguments& a) {
    std::string error;
    SessionOptions options = a.session;
    // The session draws at K times the asked size and WritePng divides by the same K: 640x360 with
    // K = 2 is drawn at 1280x720 and saved at 640x360.
    options.width *= a.shrink;
    options.height *= a.shrink;
    auto session = qvskin::SkinSession::Create(options, error);
    if (!session) {
        std::fprintf(stderr, "qvskin: %s\n", error.c_str());
        return 1;
    }
    if (a.figure) {
        session->SelectFigure();
    } else {
        session->SelectSkin(*a.skin);
    }
    // The surface is cleared for each frame, so the picture holds the last one; the earlier ones
    // move audio, touches and the skin's state forward.
    for (int i = 0; i < a.frames; ++i) {
        session->RenderFrame();
    }
    // The file is written before the drawn check, so a run that exits with 3 still leaves a
    // picture of the failure panel.
    if (const std::string failed = session->WritePng(a.out, a.shrink); !failed.empty()) {
        std::fprintf(stderr, "qvskin: %s\n", failed.c_str());
        return 1;
    }
    // The figure keeps no state and cannot fail.
    const bool drawn = a.figure || session->State().skinDrawn;
    std::printf("%s: %d frames at %dx%d, %s\n", a.figure ? kFigureName : ("skin " + Describe(*a.skin)).c_str(),
                a.frames, a.session.width, a.session.height, drawn ? "drawn" : Outcome(session->State()).c_str());
    // Printing above uses c_str() of temporaries, which live until the end of that whole statement
    // and no longer.
    return a.requireDrawn && !drawn ? 3 : 0;
}

int Bench(const Arguments& a) {
    std::string error;
    auto session = qvskin::SkinSession::Create(a.session, error);
    if (!session) {
        std::fprintf(stderr, "qvskin: %s\n", error.c_str());
        return 1;
    }
    // At least one frame, since the median and the worst time below need a non-empty list: 3 s at
    // 60 fps is 180 frames, while 0.001 s would round to 0.
    const int frames = std::max(1, int(std::lround(a.seconds * a.session.fps)));
    // Renders the frames with whatever is selected at the time and prints one table row. An empty
    // outcome means the session's state is asked, after the last frame.
    const auto time = [&](const std::string& name, const std::string& outcome) {
        std::vector<double> ms;
        ms.reserve(std::size_t(frames));
        for (int i = 0; i < frames; ++i) {
            ms.push_back(session->RenderFrame());
        }
        std::sort(ms.begin(), ms.end());
        // For an even count this is the upper of the two middle times: with 180 frames, index 90,
        // the 91st smallest.
        std::printf("%-29s %9.3f %9.3f %7d  %s\n", name.c_str(), ms[ms.size() / 2], ms.back(), frames,
                    outcome.empty() ? Outcome(session->State()).c_str() : outcome.c_str());
    };
    std::printf("skin                          median ms  worst ms  frames  (%dx%d)\n", a.session.width,
                a.session.height);
    if (a.figure) {
        session->SelectFigure();
        time(kFigureName, "drawn");
        return 0;
    }
    // Without --skin the range covers the whole catalogue; with --skin 7 it runs from 7 to 7. One
    // session serves all of them, so its clock and audio run on from skin to skin.
    const int first = a.skin.value_or(0), last = a.skin.value_or(kVisualSkinCount - 1);
    int failed = 0;
    for (int skin = first; skin <= last; ++skin) {
        session->SelectSkin(skin);
        time(Describe(skin), {});
        // Has to follow time(), as the state tells how the frames just rendered went.
        failed += session->State().skinDrawn ? 0 : 1;
    }
    // A summary only for more than one skin: from 0 to 48 with 2 failures it reads "47 of 49 skins
    // drawn".
    if (last > first) {
        std::printf("%d of %d skins drawn\n", last - first + 1 - failed, last - first + 1);
    }
    return a.requireDrawn && failed > 0 ? 3 : 0;
}

} // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (const std::string wrong = Parse(argc, argv, args); !wrong.empty()) {
        std::fprintf(stderr, "qvskin: %s\n%s", wrong.c_str(), kUsage);
        return 2;
    }
    // Made before the session so the plug-in is created with the scratch folders already in the
    // environment. It is destroyed after Render or Bench has returned, when their session is gone
    // and no longer uses the folder.
    const ScratchSettings scratch;
    return args.command == "render" ? Render(args) : Bench(args);
}
