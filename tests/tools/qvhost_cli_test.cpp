// The qvhost command as a user runs it against the built bundles.
#include "engine/param_table.h"
#include "tests/tools/plugin_harness.h"
#include "tools/qvhost/wav_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct CommandResult {
    // Stays -1 when the command did not exit normally, for example when a signal ended it, so it
    // matches neither 0 nor an expected error code.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string. Binary mode keeps the bytes as they are,
// which the state and WAV header comparisons rely on.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int CountOf(const std::string& text, const std::string& word) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

std::vector<std::string> gTempFiles;

// ctest runs cases in parallel processes: each keeps its files apart, and removes them at the end.
std::string Temp(const std::string& name) {
    // The same name gives the same path again within a process, so a later command overwrites the
    // earlier file. The path is then listed twice, and the second removal simply finds nothing.
    gTempFiles.push_back(::testing::TempDir() + "qvhost_test_" + std::to_string(getpid()) + "_" + name);
    return gTempFiles.back();
}

// The arguments pass through the shell, so callers must quote a title or name that contains
// spaces. Both streams go to files that the shell truncates on each run, and they are read only
// after the command has ended, so a result never holds text from an earlier run.
CommandResult Qvhost(const std::string& args) {
    const std::string out = Temp("stdout.txt");
    const std::string err = Temp("stderr.txt");
    const int status = std::system((std::string(QV_QVHOST) + " " + args + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

// A quarter second of a quiet stereo sine.
void WriteSineWav(const std::string& path, int rate) {
    qvhost::WavAudio audio;
    audio.sampleRate = rate;
    // A quarter of the rate in frames: 12000 at 48000 Hz.
    audio.channels.assign(2, std::vector<float>(std::size_t(rate / 4)));
    for (std::size_t i = 0; i < audio.channels[0].size(); ++i) {
        // The step is 0.05 radians a frame whatever the rate, so the pitch follows the rate: about
        // 382 Hz at 48000.
        audio.channels[0][i] = audio.channels[1][i] = 0.2f * std::sin(0.05f * float(i));
    }
    std::string error;
    // A failed ASSERT returns from this helper only. The calling test carries on, but is still
    // marked as failed.
    ASSERT_TRUE(qvhost::WriteWavFloat(path, audio, error)) << error;
}

// Every test that runs qvhost removes the files it made, pass or fail.
class QvhostTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& path : gTempFiles) {
            std::remove(path.c_str());
        }
        // Emptied so that the next test in this process starts with a list of its own files only.
        gTempFiles.clear();
    }
};

// The parameterised fixture runs its tests once for each bundle. QvhostModels has no parameter
// because its test renders the instrument bundle alone.
class QvhostCliTest : public QvhostTest, public ::testing::WithParamInterface<qvtest::BundleCase> {};
class QvhostModels : public QvhostTest {};

TEST_P(QvhostCliTest, InfoPrintsTheFactoryClassBusesAndParameters) {
    const CommandResult run = Qvhost(std::string("info ") + GetParam().path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Standard output must be pure JSON: any other text there makes the parse throw, which fails
    // the test.
    const auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["factory"]["vendor"], "Hollowmere");
    ASSERT_EQ(doc["classes"].size(), 1u);
    const auto& cls = doc["classes"][0];
    EXPECT_EQ(cls["name"], GetParam().effect ? "Quorvel FX" : "Quorvel");
    EXPECT_EQ(cls["subCategories"], GetParam().effect ? "Fx" : "Instrument|Synth");
    EXPECT_EQ(cls["version"], "1.4.0");
    EXPECT_EQ(cls["sdkVersion"], "VST 3.8.0");
    EXPECT_EQ(cls["category"], "Audio Module Class");
    // A VST 3 class id is 16 bytes, written here as 32 hex digits.
    EXPECT_EQ(cls["classId"].get<std::string>().size(), 32u);
    EXPECT_EQ(cls["buses"].size(), 4u);
    int visible = 0;
    for (const auto& p : cls["parameters"]) {
        for (const char* key : {"id", "title", "units", "stepCount", "defaultNormalized", "flags"}) {
            ASSERT_TRUE(p.contains(key)) << key;
        }
        // Counts a parameter only when neither flag is set, so hidden ones and the program
        // selector are left out. The total must be one more than the engine's table holds.
        visible += (p["flags"].get<int>() & (V3_PARAM_IS_HIDDEN | V3_PARAM_PROGRAM_CHANGE)) ? 0 : 1;
    }
    EXPECT_EQ(visible, param_count() + 1);
    // Ties the order as well as the name: the first parameter listed must be the table's entry 0.
    EXPECT_EQ(cls["parameters"][0]["title"], param_spec(0)->label);
}

TEST_P(QvhostCliTest, BundleCarriesAModuleInfoMatchingItsFactory) {
    const std::string text = ReadText(std::string(GetParam().path) + "/Contents/Resources/moduleinfo.json");
    // A missing file also reads as empty, so this stops the test before the parser sees it.
    ASSERT_FALSE(text.empty());
    const auto doc = nlohmann::json::parse(text);
    // Loads the bundle into the test process, so the file is compared with what the live factory
    // reports. A changed name or class id has to reach both.
    qvtest::PluginHarness h(GetParam().path);
    ASSERT_TRUE(h.Ok()) << h.Error();
    const auto& cls = h.Module().Classes().at(0);
    EXPECT_EQ(doc["Name"], cls.name);
    EXPECT_EQ(doc["Factory Info"]["Vendor"], "Hollowmere");
    EXPECT_EQ(doc["Factory Info"]["Flags"]["Unicode"], true);
    ASSERT_EQ(doc["Classes"].size(), 1u);
    EXPECT_EQ(doc["Classes"][0]["CID"], cls.classId);
    EXPECT_EQ(doc["Classes"][0]["Version"], "1.4.0");
    // The file lists the sub-categories as an array, where the info command prints them joined as
    // "Instrument|Synth".
    EXPECT_EQ(doc["Classes"][0]["Sub Categories"], GetParam().effect
                                                       ? nlohmann::json::array({"Fx"})
                                                       : nlohmann::json::array({"Instrument", "Synth"}));
}

// Every resonator model plays a note through the whole instrument, chosen by its host parameter.
TEST_F(QvhostModels, EveryResonatorModelSoundsThroughTheInstrument) {
    for (int model = 0; model <= 11; ++model) {
        const std::string wav = Temp("model" + std::to_string(model) + ".wav");
        // A note reads PITCH:VEL:ON_S:OFF_S, so 57:110:0:0.6 holds pitch 57 at velocity 110 from 0
        // to 0.6 s. The parameter is chosen by its title, and the escaped quotes keep a title with
        // spaces in one shell argument.
        const CommandResult run = Qvhost(std::string("render ") + QV_INSTRUMENT_BUNDLE + " --out " + wav +
                                         " --seconds 1 --note 57:110:0:0.6 --note 64:100:0.1:0.6 --param \"" +
                                         param_spec(0)->label + "=" + std::to_string(model) + "\"");
        ASSERT_EQ(run.exitCode, 0) << model << ": " << run.err;
        qvhost::WavAudio audio;
        std::string error;
        ASSERT_TRUE(qvhost::ReadWav(wav, audio, error)) << error;
        const float peak =
            std::max(qvtest::PeakOrInfinity(audio.channels[0]), qvtest::PeakOrInfinity(audio.channels[1]));
        // A NaN or infinite sample turns the peak into infinity, which passes this floor but fails
        // the ceiling below.
        EXPECT_GT(peak, 0.01f) << "model " << model << " is silent";
        EXPECT_LE(peak, 1.0f) << "model " << model;
    }
}

TEST_P(QvhostCliTest, RenderWritesFloatStereoAndStateRoundTrips) {
    const std::string wav = Temp(std::string(GetParam().label) + ".wav");
    const std::string state = Temp(std::string(GetParam().label) + ".state");
    const std::string again = Temp(std::string(GetParam().label) + ".state2");
    // The state is saved from a run that has changed parameter 15, so the round trip further down
    // carries at least one value set on the command line.
    std::string args = std::string("render ") + GetParam().path + " --out " + wav +
                       " --seconds 1.5 --block 300" +
                       " --note 60:100:0.1:0.9 --note 67:80:0.3:1.2 --param \"" + param_spec(15)->label +
                       "=20\"" + " --state-out " + state;
    if (GetParam().effect) {
        // Feed the instrument's render back in as the effect's input.
        const std::string input = Temp("input.wav");
        // This render has to finish before the main command, which opens its file as input. The
        // instrument serves as the source for the effect bundle too.
        ASSERT_EQ(Qvhost(std::string("render ") + QV_INSTRUMENT_BUNDLE + " --out " + input +
                         " --seconds 1.5" + " --note 55:110:0:1")
                      .exitCode,
                  0);
        args += " --input " + input;
    }
    const CommandResult run = Qvhost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    qvhost::WavAudio audio;
    std::string error;
    ASSERT_TRUE(qvhost::ReadWav(wav, audio, error)) << error;
    EXPECT_EQ(audio.sampleRate, 48000);
    ASSERT_EQ(audio.channels.size(), 2u);
    // 1.5 s at the default 48000 Hz is 72000 frames, or 240 whole blocks of 300.
    EXPECT_EQ(audio.Frames(), 72000u);
    const float peak =
        std::max(qvtest::PeakOrInfinity(audio.channels[0]), qvtest::PeakOrInfinity(audio.channels[1]));
    EXPECT_GT(peak, 0.0f);
    EXPECT_LE(peak, 4.0f);
    // A float file's 18-byte format record and its fact chunk with the frame count.
    const std::string header = ReadText(wav).substr(0, 58);
    // Offsets follow from the chunk sizes: 12 bytes of RIFF header, then 8 + 18 for the format
    // chunk put "fact" at 38. Its 4-byte frame count is at 46, and "data" follows at 50, whose
    // 8-byte header ends at 58. The numbers are little-endian, so one byte is enough to check a
    // small value.
    EXPECT_EQ(header[16], 18) << "format record size";
    EXPECT_EQ(header[20], 3) << "IEEE float";
    EXPECT_EQ(header[34], 32) << "32-bit";
    EXPECT_EQ(header.substr(38, 4), "fact");
    EXPECT_EQ(header.substr(50, 4), "data");
    std::uint32_t factFrames = 0;
    std::memcpy(&factFrames, header.data() + 46, 4);
    EXPECT_EQ(factFrames, 72000u);

    // Loading the saved state and saving again gives the same bytes.
    const CommandResult reload =
        Qvhost(std::string("render ") + GetParam().path + " --out " + Temp("reload.wav") +
               " --seconds 0.1 --state-in " + state + " --state-out " + again);
    ASSERT_EQ(reload.exitCode, 0) << reload.err;
    // The comparison covers the whole file, so the 0.1 s played between loading and saving must
    // leave the state unchanged.
    EXPECT_EQ(ReadText(again), ReadText(state));
}

TEST_P(QvhostCliTest, PluginAndInputErrorsExitNonZeroWithAMessage) {
    const std::string garbage = Temp("garbage.state");
    std::ofstream(garbage) << "not a state at all";
    const std::string bundle = GetParam().path;
    // A header whose rate reads as -1 when taken for a signed number.
    const std::string badRate = Temp("bad-rate.wav");
    // Starts from a valid file so that the rate patched in below is the only thing wrong with it.
    WriteSineWav(badRate, 48000);
    {
        // Opening for both reading and writing keeps the existing contents, where an output stream
        // alone would truncate them. The inner scope closes the file, so the patch is on disk
        // before the command reads it.
        std::fstream f(badRate, std::ios::binary | std::ios::in | std::ios::out);
        // The sample rate is the 32-bit field at byte 24 of a WAV file. Four 0xff bytes make it
        // 4294967295, the number the messages below must show.
        f.seekp(24);
        f.write("\xff\xff\xff\xff", 4);
    }
    // The message is a part of the expected error text. The exit code is 2 when the command line
    // itself is refused, and 1 when a bundle, state or input file named on it cannot be used.
    struct Case {
        std::string args;
        std::string message;
        int exitCode;
    };
    // Several cases sit just past a limit. Presets count from 0, so 27 for the effect and 20 for
    // the instrument are the first numbers out of range. An hour at 384000 Hz is 1382400000
    // frames, and at 8 bytes each for float stereo that is about 11 GB, more than the 32-bit sizes
    // of a WAV file can hold.
    const Case cases[] = {
        {"render /nonexistent.vst3 --out " + Temp("x.wav"), "no plug-in library", 1},
        {"render " + bundle + " --out " + Temp("x.wav") + " --param NoSuchTitle=1", "no parameter titled", 2},
        {"render " + bundle + " --out " + Temp("x.wav") + " --state-in " + garbage, "refused the state", 1},
        {"render " + bundle + " --out " + Temp("x.wav") + " --note 60:100", "PITCH:VEL:ON_S:OFF_S", 2},
        {"render " + bundle, "--out", 2},
        {"frobnicate " + bundle, "unknown command", 2},
        {"", "no command given", 2},
        {"render " + bundle + " --out " + Temp("x.wav") + " --param \"Reverb Pre-delay=300\"",
         "outside its range 0..200", 2},
        {"render " + bundle + " --out " + Temp("x.wav") + " --rate 384000 --seconds 3600",
         "do not fit a WAV file", 2},
        {"render " + bundle + " --out " + Temp("x.wav") + " --preset 999", "the presets are numbered 0..", 2},
        {"render " + bundle + " --out " + Temp("x.wav") + " --preset " + (GetParam().effect ? "27" : "20"),
         "the presets are numbered 0..", 2},
        {"render " + bundle + " --out " + Temp("x.wav") + " --preset \"No Such Preset\"", "no preset named",
         2},
        {"render " + bundle + " --out " + Temp("x.wav") + " --seconds 0", "--seconds must be above 0", 2},
        {"render " + bundle + " --out " + Temp("x.wav") + " --rate 4000", "--rate must be 8000..384000", 2},
        {"render " + bundle + " --out " + Temp("x.wav") + " --input " + badRate, "4294967295 Hz is outside",
         1},
        {"render " + bundle + " --out " + Temp("x.wav") + " --state-in /nonexistent/s.state",
         "cannot open /nonexistent/s.state", 1},
        // The editor's refusals come before any window opens.
        {"editor " + bundle + " --overlay 10", "--overlay wants an overlay index 0..9", 2},
        {"editor " + bundle + " --value __noSuchValue=1", "refused --value __noSuchValue=1: neither", 2},
        {"editor " + bundle + " --value \"No Such Title=2.5\"", "refused --value No Such Title=2.5", 2},
        {"editor " + bundle + " --input /nonexistent/in.wav", "/nonexistent/in.wav", 1},
        {"editor " + bundle + " --input " + badRate, "4294967295 Hz is outside", 1},
        {"editor " + bundle + " --seconds 0", "--seconds must be above 0", 2},
        {"editor " + bundle + " --value \"Reverb Pre-delay=300\"",
         "--value \"Reverb Pre-delay\": 300 is outside", 2},
    };
    for (const Case& c : cases) {
        const CommandResult run = Qvhost(c.args);
        // EXPECT rather than ASSERT, so one wrong case does not hide the ones after it. The
        // arguments are printed to tell which case failed.
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        // One line, no bare result code, a path named once.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find("result "), std::string::npos) << run.err;
        EXPECT_LE(CountOf(run.err, "/nonexistent"), 1) << run.err;
    }
}

TEST_P(QvhostCliTest, HelpParamsAndPresetsTellANewUserWhatThereIs) {
    const CommandResult help = Qvhost("--help");
    EXPECT_EQ(help.exitCode, 0);
    const CommandResult helpWord = Qvhost("help");
    EXPECT_EQ(helpWord.exitCode, 0) << helpWord.err;
    // Both spellings must print the same text, so the word list below needs checking against only
    // one of them.
    EXPECT_EQ(helpWord.out, help.out);
    const CommandResult version = Qvhost("--version");
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "qvhost 1.4.0\n");
    for (const char* word :
         {"info", "moduleinfo", "params", "presets", "render", "--rate", "--block", "--seconds", "--note",
          "--param", "--preset", "--input", "--state-in", "--state-out", "default 512", "8000..384000",
          "--overlay", "__visualSkin", "--screenshot"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    const CommandResult params = Qvhost(std::string("params ") + GetParam().path);
    ASSERT_EQ(params.exitCode, 0) << params.err;
    // Matches only the start of the value list, so the later model names can change without
    // touching this test. The range 0..11 is the one the model test steps through.
    EXPECT_NE(params.out.find("Resonator Model: 0..11, default 2 (String), values Modal | Sympathetic"),
              std::string::npos)
        << params.out;
    EXPECT_NE(params.out.find("Reverb Pre-delay: 0..200, default 0 (0.0), unit ms"), std::string::npos);
    EXPECT_NE(params.out.find("Delay Sync: 0..1, default 0 (Off), values Off | On"), std::string::npos);

    const CommandResult presets = Qvhost(std::string("presets ") + GetParam().path);
    ASSERT_EQ(presets.exitCode, 0) << presets.err;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the list begins with "0 ".
    EXPECT_EQ(presets.out.rfind("0 ", 0), 0u) << presets.out;
    // One line for each preset. These counts are also the first invalid preset numbers in the
    // error cases, so adding a preset means changing both places.
    EXPECT_EQ(std::count(presets.out.begin(), presets.out.end(), '\n'), GetParam().effect ? 27 : 20);

    // The first preset loads too, and a note after the end is only a warning.
    const std::string first = presets.out.substr(2, presets.out.find('\n') - 2);
    // The same preset is chosen by number and by name. The name is the first line without its "0 "
    // prefix: in "0 Abc" the newline is at 5, so 3 characters are taken from position 2. It is
    // quoted because a name may contain spaces.
    for (const std::string& choice : {std::string("0"), "\"" + first + "\""}) {
        const CommandResult run =
            Qvhost(std::string("render ") + GetParam().path + " --out " + Temp("p.wav") +
                   " --seconds 0.5 --preset " + choice + " --note 60:100:0.7:0.9");
        // The note starts at 0.7 s and the render ends at 0.5 s, so the note is never heard, yet
        // the command must still succeed.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("warning: the note 60 at 0.700 s starts after the render ends"),
                  std::string::npos)
            << run.err;
    }
    // Without a note the instrument is silent, and says so; an input needs no note.
    const CommandResult silent = Qvhost(std::string("render ") + GetParam().path + " --out " + Temp("s.wav") +
                                        " --seconds 0.2 --preset 0");
    EXPECT_EQ(silent.exitCode, 0) << silent.err;
    // Expected of both bundles, since the effect is given no input file here either.
    EXPECT_NE(silent.err.find("warning: no --note was given"), std::string::npos) << silent.err;
    if (GetParam().effect) {
        const std::string in = Temp("in.wav");
        // The file's 12000 frames outlast the 0.2 s render, which takes 9600.
        WriteSineWav(in, 48000);
        const CommandResult fed = Qvhost(std::string("render ") + GetParam().path + " --out " +
                                         Temp("f.wav") + " --seconds 0.2 --input " + in);
        EXPECT_EQ(fed.exitCode, 0) << fed.err;
        // Looks only for the missing-note warning, so other text on the error stream does not fail
        // the test.
        EXPECT_EQ(fed.err.find("no --note"), std::string::npos) << fed.err;
    }
}

// The label becomes the last part of each test's name, so labels must be unique and use only
// letters, digits and underscores. Some temporary files are named after it as well.
INSTANTIATE_TEST_SUITE_P(Bundles, QvhostCliTest, ::testing::ValuesIn(qvtest::kBothBundles),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
