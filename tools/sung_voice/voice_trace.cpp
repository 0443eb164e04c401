// voice_trace: what keeps a sung closure voiced or silences it. Sings a lyric gated legato as the
// sung-voice measures do and prints, after every block of 64 samples, the pressures across the glottis, its
// gate, the tract's narrowest section, the volume of air shut behind it and the articulators that change it.
//
//     voice_trace VOICE NOTE_SECONDS LYRIC [FROM TO] [--areas]
//     voice_trace --bar LYRIC...
// `--areas` adds every tract section's area; `--bar` prints the voice bar of each two-syllable lyric
// (the level below 500 Hz in the quietest 10 ms of its closure, dB) in the three voices.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "phonetics/articulatory_target.h"
#include "tools/sung_voice/sung_measures.h"
#include "velodrae.h"
#include "voice/voice_engine.h"

namespace {

namespace ph = velodrae::phonetics;
using qvsung::VoiceType;

int PrintBars(int count, char** lyrics) {
    std::printf("%-12s %13s %13s %13s   (voice bar, 1-8 kHz; dB)\n", "", "male", "female", "child");
    for (int i = 0; i < count; ++i) {
        std::printf("%-12s", lyrics[i]);
        for (VoiceType t : {VoiceType::kMale, VoiceType::kFemale, VoiceType::kChild}) {
            const qvsung::Take take = qvsung::Sing(t, lyrics[i], 0.45, true);
            if (take.notes.size() < 2) {
                std::printf(" %13s", "-");
                continue;
            }
            const qvsung::Closure c =
                qvsung::QuietestFrame(take.samples, take.notes[1] - 0.12, take.notes[1] + 0.02);
            std::printf("  %5.1f %6.1f", c.voiceBarDb, c.aboveDb);
        }
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--bar") == 0) {
        return PrintBars(argc - 2, argv + 2);
    }
    bool areas = false;
    std::vector<char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--areas") == 0) {
            areas = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() != 3 && args.size() != 5) {
        std::fprintf(stderr, "voice_trace VOICE NOTE_SECONDS LYRIC [FROM TO] [--areas]\n"
                             "voice_trace --bar LYRIC...\n");
        return 2;
    }
    const VoiceType type = std::strcmp(args[0], "female") == 0  ? VoiceType::kFemale
                           : std::strcmp(args[0], "child") == 0 ? VoiceType::kChild
                                                                : VoiceType::kMale;
    const double note = std::atof(args[1]);
    const double from = args.size() == 5 ? std::atof(args[3]) : 0.0;
    const double to = args.size() == 5 ? std::atof(args[4]) : 1e9;
    std::printf("# t  dp  p_above (cmH2O)  gate  glottal_area  min_area (cm2)  at  velum_port  breath  "
                "jaw  tbX  tbY  larynx  root  volume_behind (cm3)  pharynx_length (cm)\n");
    const auto print = [&](const VoiceEngine& engine, double t) {
        if (t < from || t > to) {
            return;
        }
        const velodrae::HumanVoice& v = *engine.voice;
        const velodrae::HumanAirway& air = v.airway();
        const velodrae::Network& net = air.network();
        const int tract = air.PharynxCount() + air.OralCount();
        const int first = air.Pharynx().first_section;
        double narrowest = INFINITY;
        int at = 0;
        for (int j = 0; j < tract; ++j) {
            if (net.Area(first + j) < narrowest) {
                narrowest = net.Area(first + j), at = j;
            }
        }
        double volume = 0.0;
        for (int j = 0; j < at; ++j) {
            volume += net.Area(first + j) * net.Length(first + j);
        }
        const auto& p = v.articulators().position;
        constexpr double kCmH2O = 980.665;
        const double below = net.Pressure(air.BelowGlottis());
        const double above = net.Pressure(air.AboveGlottis());
        std::printf("%.4f %6.2f %6.2f %.3f %.4f %.4f %2d %.4f %.3f %.3f %.3f %.3f %.3f %.3f %6.2f %.2f\n", t,
                    (below - above) / kCmH2O, above / kCmH2O, v.glottis().Gate(), v.glottis().LastArea(),
                    narrowest, at, net.LinkArea(air.VelumLink()), v.BreathLevel(), p[ph::kJaw], p[ph::kTbX],
                    p[ph::kTbY], p[ph::kLarynx], p[ph::kRoot], volume, air.PharynxLength());
        if (areas) {
            std::printf("#  areas");
            for (int j = 0; j < tract; ++j) {
                std::printf(" %.2f", net.Area(first + j));
            }
            std::printf("\n");
        }
    };
    const qvsung::Take take = qvsung::Sing(type, args[2], note, true, 0.2, 0.0, print);
    if (take.notes.empty()) {
        std::fprintf(stderr, "nothing singable in \"%s\"\n", args[2]);
        return 1;
    }
    for (std::size_t k = 0; k < take.notes.size(); ++k) {
        std::printf("# note %zu at %.3f s\n", k, take.notes[k]);
    }
    std::printf("# release at %.3f s\n", take.release);
    return 0;
}
