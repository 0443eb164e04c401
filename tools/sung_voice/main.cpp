// sung_voice_measure: sings a fixed list of syllables and phrases through the voice_* interface in
// the male, female and child voices and prints what a listener would notice of their consonants:
// frication level, voice bars, clicks, diphthong glides, phrase tails, spectral balance and the
// sustained vowels' formants. `--wav DIR` also writes every take as a WAV file; `--sing VOICE HZ
// SECONDS OUT.wav LYRIC` only sings a lyric gated legato, one syllable a note, to a WAV file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/sung_voice/sung_measures.h"

namespace {

using namespace qvsung;

// Syllable k of a line starts at 0.2 + k * kNote seconds, so the second starts at 0.65 s. Only the
// held diphthongs (0.6 s) and --sing use another note length.
constexpr double kNote = 0.45;
const char* g_wavDir = nullptr;

// Mono 32-bit float: a 44-byte header, then the samples as they lie in memory. The lambdas write
// integers in the host's byte order, so the header is right on a little-endian host.
bool WriteWavFile(const std::string& path, const std::vector<float>& x) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    const auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const std::uint32_t bytes = std::uint32_t(x.size() * 4);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the fmt chunk, 8 of the data
    // header and the samples. One second at 48 kHz is 192000 bytes of samples, so 192036 is
    // written.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(std::uint32_t(kRate));
    u32(std::uint32_t(kRate) * 4);
    u16(4);
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(x.data(), 4, x.size(), f);
    // Buffered data is written out here, so a disk that fills up at this point turns the result
    // false.
    return std::fclose(f) == 0;
}

// A file that cannot be opened costs only its message: the result is dropped and the measures go
// on. The directory is not created here.
void WriteWav(const std::string& name, const std::vector<float>& x) {
    if (g_wavDir != nullptr) {
        WriteWavFile(std::string(g_wavDir) + "/" + name + ".wav", x);
    }
}

// Works byte by byte: "a day" in the male voice becomes male-a_day, and 하, three bytes in UTF-8,
// becomes male-xxx. A later take of the same voice and text overwrites the earlier file, whatever
// its gating.
std::string FileName(VoiceType v, const char* what) {
    std::string name = std::string(Shape(v).name) + "-";
    for (const char* p = what; *p != 0; ++p) {
        // isalnum is undefined for negative values, which UTF-8 bytes have where char is signed.
        const unsigned char c = static_cast<unsigned char>(*p);
        name += (std::isalnum(c) != 0) ? char(c) : (c < 0x80 ? '_' : 'x');
    }
    return name;
}

// Column order of the tables. The heading printed in main spells it out, so the two must change
// together.
constexpr VoiceType kVoices[] = {VoiceType::kMale, VoiceType::kFemale, VoiceType::kChild};

// The band is searched over the whole take, vowel included, so a row shows the consonant only
// where it is louder than the vowel between 3.5 and 8 kHz.
void Frication() {
    struct Case {
        const char* phone;
        const char* word;
    };
    const Case cases[] = {{"s", "saw"},  {"ʃ", "she"},  {"f", "far"}, {"θ", "thin"},
                          {"h", "hot"},  {"h", "하"},    {"m", "my"}};
    std::printf("\nFrication: loudest 10 ms of 3.5-8 kHz against the loudest 10 ms overall (dB)\n");
    std::printf("%-10s", "phone");
    for (VoiceType v : kVoices) {
        std::printf("%10s", Shape(v).name);
    }
    std::printf("\n");
    for (const Case& c : cases) {
        std::printf("%-4s %-6s", c.phone, c.word);
        for (VoiceType v : kVoices) {
            const Take t = Sing(v, c.word, kNote, false);
            WriteWav(FileName(v, c.word), t.samples);
            std::printf("%10.1f", BandPeakDb(t.samples, 3500.0, 8000.0));
        }
        std::printf("\n");
    }
}

void VoiceBars() {
    struct Case {
        const char* phone;
        const char* line;
        int syllable; // the syllable whose onset is the stop
    };
    const Case cases[] = {{"b", "about", 1}, {"d", "a day", 1}, {"g", "ago", 1}};
    std::printf("\nVoice bar: level below 500 Hz in the quietest 10 ms of the closure, against the loudest"
                " 10 ms below 500 Hz, and its level at 1-8 kHz against the loudest 10 ms (dB), legato\n");
    for (const Case& c : cases) {
        std::printf("%-4s %-8s", c.phone, c.line);
        for (VoiceType v : kVoices) {
            const Take t = Sing(v, c.line, kNote, true);
            WriteWav(FileName(v, c.line), t.samples);
            // The second syllable starts at 0.65 s, so the closure is sought from 0.53 to 0.67 s.
            // The index is unchecked: it must be below the number of syllables the voice finds in
            // the line.
            const double note = t.notes[std::size_t(c.syllable)];
            const Closure closure = QuietestFrame(t.samples, note - 0.12, note + 0.02);
            std::printf("  %6.1f %6.1f", closure.voiceBarDb, closure.aboveDb);
        }
        std::printf("\n");
    }
}

void Steps() {
    struct Case {
        const char* line;
        bool legato;
    };
    const Case cases[] = {{"dog", false},   {"한국어", true}, {"go", false},  {"big", false},
                          {"saw", false},   {"hot", false},  {"a day", true}, {"ago", true},
                          {"my way", true}, {"kick", false}, {"하", false}};
    std::printf("\nClicks: largest sample-to-sample step against the RMS of the 10 ms before it and of the"
                " 10 ms around it (at s), and the peak against the loudest 10 ms (dB)\n");
    for (const Case& c : cases) {
        std::printf("%-10s", c.line);
        for (VoiceType v : kVoices) {
            const Take t = Sing(v, c.line, kNote, c.legato);
            WriteWav(FileName(v, c.line), t.samples);
            const Step before = LargestStep(t.samples, t.peak, StepWindow::kBefore);
            const Step around = LargestStep(t.samples, t.peak, StepWindow::kAround);
            std::printf("  %4.1f@%5.3f %4.1f@%5.3f %4.1f", before.ratio, before.time, around.ratio, around.time,
                        CrestDb(t.samples));
        }
        std::printf("\n");
    }
}

// The median of the last `count` values of a track.
double TailMedian(std::vector<double> track, std::size_t count) {
    if (track.empty()) {
        return NAN;
    }
    // 40 values with a count of 10 lose the first 30; a shorter track stays whole. count must be
    // at least 1, or nothing is left to index below.
    track.erase(track.begin(), track.end() - std::ptrdiff_t(std::min(count, track.size())));
    std::sort(track.begin(), track.end());
    // With an even number this is the upper of the two middle values, the sixth smallest of ten.
    return track[track.size() / 2];
}

void Diphthongs() {
    struct Case {
        const char* held;
        const char* line;
    };
    // Each is followed by a consonant whose own F2 lies the other way, so that it cannot pass for
    // the glide.
    const Case cases[] = {{"my", "my way"}, {"way", "way by"}, {"boy", "boy may"}, {"now", "now go"}};
    std::printf("\nDiphthongs: F2 start -> end (Hz), held alone (end 30-80 ms after the release) and in"
                " legato (the furthest F2 goes that way before the next note); legato movement as a share"
                " of the held one\n");
    for (const Case& c : cases) {
        std::printf("%-8s", c.held);
        for (VoiceType v : kVoices) {
            const Take held = Sing(v, c.held, 0.6, false);
            const Take line = Sing(v, c.line, kNote, true);
            WriteWav(FileName(v, c.line), line.samples);
            // Both tracks start 60 ms into the note. The held note is released at 0.8 s and
            // followed to 0.88 s; the legato one stops at 0.63 s, 20 ms before the next note.
            const std::vector<double> heldTrack = F2Track(held.samples, held.notes[0] + 0.06, held.release + 0.08);
            const std::vector<double> lineTrack = F2Track(line.samples, line.notes[0] + 0.06, line.notes[1] - 0.02);
            if (heldTrack.empty() || lineTrack.empty()) {
                // With the two spaces this fills the 29 characters of a measured cell, so the
                // columns stay in line.
                std::printf("  %27s", "no F2");
                continue;
            }
            const double heldStart = heldTrack.front();
            const double heldEnd = TailMedian(heldTrack, 10);
            const bool rising = heldEnd > heldStart;
            const double start = lineTrack.front();
            // The held glide's direction decides which extreme is the end. The starting value
            // takes part, so a legato glide that goes nowhere gives 0%.
            const double end = rising ? *std::max_element(lineTrack.begin(), lineTrack.end())
                                      : *std::min_element(lineTrack.begin(), lineTrack.end());
            // Both differences carry the same sign, so a falling glide gives a positive share too:
            // held 1600->800 and legato 1600->1000 is -600 / -800, or 75%.
            const double share = (end - start) / (heldEnd - heldStart);
            std::printf("  %4.0f->%4.0f %4.0f->%4.0f %4.0f%%", heldStart, heldEnd, start, end, 100.0 * share);
        }
        std::printf("\n");
    }
}

void Tails() {
    const char* lines[] = {"my way", "한국어", "saw", "la la", "dog"};
    std::printf("\nTails: the last 10 ms within 20 dB of the sung level (ms after the release), then the"
                " level 30 ms and 50 ms later (dB)\n");
    for (const char* line : lines) {
        std::printf("%-10s", line);
        for (VoiceType v : kVoices) {
            const Take t = Sing(v, line, kNote, true);
            // Only the last syllable is released, at the end of its note: 1.1 s for a line of two
            // syllables.
            const Tail tail = TailAfter(t.samples, t.release);
            std::printf("  %3.0fms %6.1f %6.1f", 1000.0 * tail.fall20, tail.at30Db, tail.at50Db);
        }
        std::printf("\n");
    }
}

void Vowels() {
    // Entry i labels what Sustain sings for index i, so the order must follow the voice's
    // sustained-vowel table.
    const char* names[] = {"ɑ", "i", "u", "ɛ", "o"};
    std::printf("\nSustained vowels: F1 F2 (Hz); 1-4 kHz against 0-1 kHz and 4.5-7.5 kHz against 0-4.5 kHz"
                " (dB)\n");
    for (int i = 0; i < 5; ++i) {
        std::printf("%-4s", names[i]);
        for (VoiceType v : kVoices) {
            const std::vector<float> x = Sustain(v, i, 1.0);
            // Measuring from 0.4 s keeps the start of the sound out of the formants and the
            // balances.
            const Formants f = VowelFormants(x, 0.4, 1.0);
            std::printf("  %4.0f %4.0f %6.1f %6.1f", f.f1, f.f2,
                        BandBalanceDb(x, 0.4, 1.0, 1000.0, 4000.0, 0.0, 1000.0),
                        BandBalanceDb(x, 0.4, 1.0, 4500.0, 7500.0, 0.0, 4500.0));
            // The file name carries no vowel, so a second one would overwrite the first; the file
            // holds the vowel of index 0.
            if (i == 0) {
                WriteWav(FileName(v, "sustained"), x);
            }
        }
        std::printf("\n");
    }
}

// Sings `lyric` on notes of `seconds`, the first syllable re-articulated and the rest legato, then
// released, as a recogniser or a listener hears a short sung phrase.
int SingToFile(const char* voiceName, const char* hz, const char* seconds, const char* path, const char* lyric) {
    const VoiceType* voice = nullptr;
    for (const VoiceType& v : kVoices) {
        if (std::strcmp(Shape(v).name, voiceName) == 0) {
            voice = &v;
        }
    }
    char* end = nullptr;
    const double pitch = std::strtod(hz, &end);
    // The test on *end refuses trailing text such as "220Hz", and isfinite refuses "inf" and
    // "nan", which strtod accepts. Sing takes 0 as the natural pitch.
    const bool pitchRead = *end == 0 && std::isfinite(pitch) && pitch >= 0.0 && pitch < 2000.0;
    const double note = std::strtod(seconds, &end);
    const bool noteRead = *end == 0 && std::isfinite(note) && note > 0.02 && note < 10.0;
    if (voice == nullptr || !pitchRead || !noteRead) {
        std::fprintf(stderr, "--sing: a voice (male, female, child), a pitch in Hz (0: natural) and a note"
                             " length in s\n");
        // Exit code 2 means bad arguments; 1 below means no syllable to sing or a file that could
        // not be written.
        return 2;
    }
    const Take take = Sing(*voice, lyric, note, true, 0.4, pitch);
    if (take.samples.empty()) {
        std::fprintf(stderr, "--sing: nothing singable in \"%s\"\n", lyric);
        return 1;
    }
    return WriteWavFile(path, take.samples) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // --sing needs exactly five values. With another number it falls through to the option loop,
    // which refuses it for its dash and prints the usage.
    if (argc == 7 && std::strcmp(argv[1], "--sing") == 0) {
        return SingToFile(argv[2], argv[3], argv[4], argv[5], argv[6]);
    }
    struct Section {
        const char* name;
        void (*run)();
    };
    const Section sections[] = {{"vowels", Vowels},         {"frication", Frication}, {"voicebars", VoiceBars},
                                {"clicks", Steps},          {"diphthongs", Diphthongs}, {"tails", Tails}};
    std::vector<const char*> only;
    for (int i = 1; i < argc; ++i) {
        // As the last argument, without a directory, --wav fails this test and ends in the usage
        // branch.
        if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) {
            g_wavDir = argv[++i];
        } else if (argv[i][0] != '-') {
            only.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "usage: sung_voice_measure [--wav DIR] [vowels|frication|voicebars|clicks|"
                                 "diphthongs|tails...]\n"
                                 "       sung_voice_measure --sing VOICE HZ SECONDS OUT.wav LYRIC\n");
            return 2;
        }
    }
    std::printf("Voices in columns: male, female, child (48 kHz, natural pitch, notes of %.2f s)\n", kNote);
    for (const Section& section : sections) {
        // Without names every section runs. Sections keep the table's order, whatever the order of
        // the arguments, and a name that matches none selects nothing.
        const bool chosen = only.empty() || std::any_of(only.begin(), only.end(), [&](const char* name) {
                                return std::strcmp(name, section.name) == 0;
                            });
        if (chosen) {
            section.run();
        }
    }
    return 0;
}
