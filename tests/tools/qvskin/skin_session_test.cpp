/*
 * Drives a skin session without a window and checks what reaches the skins: audio analysis, output
 * level, telemetry, touches and random seeds, as well as the PNG written at the end. The tests
 * build their sessions through one helper, pick a skin, then step time by calling RenderFrame;
 * nothing here waits on a real clock. With the default options frame n is drawn at (n - 1) / 30 s,
 * so the frame counts in the loops are also times. The suite shares one temporary folder, which
 * must be in the environment before the first session is created.
 */
#include "tools/qvskin/skin_session.h"

#include "skins/framework/visual_skin_catalogue.h"
#include "telemetry/diagnostics_snapshot.h"
#include "tools/qvhost/wav_file.h"
#include "tests/support/png_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using qvskin::InputKind;
using qvskin::SessionOptions;
using qvskin::SkinSession;

// The instrument writes its settings under XDG_CONFIG_HOME: keep them out of the user's folders.
class SkinSessionTest : public ::testing::Test {
protected:
    // Runs once, before the first test. The process id in the name keeps test processes running at
    // the same time apart. The folder itself is not created here, so a test that writes into it
    // creates it first.
    static void SetUpTestSuite() {
        folder = std::filesystem::temp_directory_path() / ("qvskin-test-" + std::to_string(::getpid()));
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    }
    // The error_code overload keeps a failed removal from throwing; a folder that was never
    // created is no error either.
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Takes the options by value, so the small frame size set here never reaches the caller's
    // copy. A failed Create is recorded but still returns null, since a fatal assertion cannot be
    // used in a function that returns a value; callers therefore assert the result before using
    // it.
    std::unique_ptr<SkinSession> Make(SessionOptions options) {
        options.width = 64;
        options.height = 48;
        std::string error;
        auto session = SkinSession::Create(options, error);
        EXPECT_TRUE(session) << error;
        return session;
    }
    static inline std::filesystem::path folder;
};

TEST_F(SkinSessionTest, ALiveSkinDrawsFromTheHubOfARealEngine) {
    SessionOptions options;
    options.input = InputKind::kNotes;
    auto session = Make(options);
    ASSERT_TRUE(session);
    session->SelectSkin(5);
    int onsets = 0;
    for (int i = 0; i < 30; ++i) {
        session->RenderFrame();
        // Summed frame by frame, because a note's onset may fall in any of the 30 and the count
        // read after the loop would cover the last one alone.
        onsets += session->Layer().Frame().onsetCount;
    }
    const FrameContext& frame = session->Layer().Frame();
    EXPECT_EQ(session->Layer().AnalysisPulls(), 30);
    EXPECT_EQ(session->Layer().LastAnalysis().engineBound, 1);
    // Compares addresses: the skin must be handed the layer's own frame, not a copy.
    EXPECT_EQ(session->Layer().Input().frame, &frame);
    ASSERT_FALSE(frame.waveformBins.empty());
    float peak = 0.0f;
    for (const auto& [l, r] : frame.waveformBins) {
        peak = std::max(peak, std::abs(l) + std::abs(r));
    }
    EXPECT_GT(peak, 0.0f) << "the phrase is heard in the scope bins";
    EXPECT_GE(onsets, 1) << "the phrase's notes arrive as onsets";
    EXPECT_DOUBLE_EQ(session->Layer().Input().time, 29.0 / 30.0);
}

TEST_F(SkinSessionTest, SkinsOffTheFeedTakeTheirLevelFromTheOutput) {
    // The same steps run with and without sound, so a level that is stuck high or stuck at zero
    // fails one of the two rounds.
    for (const auto& [input, heard] :
         {std::pair{InputKind::kNotes, true}, std::pair{InputKind::kSilence, false}}) {
        SessionOptions options;
        options.input = input;
        auto session = Make(options);
        ASSERT_TRUE(session);
        session->SelectSkin(kNacreMobileSkin);
        for (int i = 0; i < 15; ++i) {
            session->RenderFrame();
        }
        EXPECT_EQ(session->Layer().AnalysisPulls(), 0);
        EXPECT_EQ(session->Layer().Input().frame, nullptr);
        EXPECT_EQ(session->Layer().Input().level > 0.01f, heard);
        EXPECT_EQ(session->Layer().Input().waveValid, 1);
    }
}

// The Signal Bench, the spectrograph and Signal Flow draw from the editor's telemetry: the session
// fills it from the playing instrument while one of them shows, so skin 17 meters the notes.
TEST_F(SkinSessionTest, TelemetrySkinsGetTheInstrumentsSnapshot) {
    SessionOptions options;
    options.input = InputKind::kNotes;
    auto session = Make(options);
    ASSERT_TRUE(session);
    session->SelectSkin(5);
    // Drawn once first, so the null below comes from the choice of skin and not from a session
    // that has yet to render.
    session->RenderFrame();
    EXPECT_EQ(session->Diagnostics(), nullptr);
    for (const int skin : {kSignalBenchSkin, 39, 48}) {
        session->SelectSkin(skin);
        float outputPeak = -120.0f;
        for (int i = 0; i < 20; ++i) {
            // The loudest of 20 frames counts, starting from a floor of -120 dB, so a quiet moment
            // between notes does not fail the test.
            session->RenderFrame();
            ASSERT_NE(session->Diagnostics(), nullptr) << skin;
            outputPeak = std::max(outputPeak, session->Diagnostics()->stages[kStageOutput].peakDb);
        }
        EXPECT_GT(outputPeak, -60.0f) << skin;
        EXPECT_DOUBLE_EQ(session->Diagnostics()->time, (session->Frames() - 1) / options.fps) << skin;
    }
    // No frame is rendered after this: leaving the skin must drop the snapshot at once.
    session->SelectFigure();
    EXPECT_EQ(session->Diagnostics(), nullptr);
}

TEST_F(SkinSessionTest, TouchesPressDragAndRelease) {
    SessionOptions options;
    options.input = InputKind::kSilence;
    // Position, then time in seconds. Four frames fall at 0, 0.033, 0.067 and 0.1 s, so the first
    // loop just reaches the second touch and stops short of the third.
    options.touches = {{0.2f, 0.5f, 0.0}, {0.5f, 0.5f, 0.1}, {0.8f, 0.5f, 0.2}};
    auto session = Make(options);
    ASSERT_TRUE(session);
    session->SelectSkin(kCymaticBasinSkin);
    for (int i = 0; i < 4; ++i) {
        session->RenderFrame();
    }
    const VisualSkinState& state = session->State();
    EXPECT_TRUE(state.waves.dragging);
    EXPECT_EQ(state.waves.touchRippleCounter, 2u); // the press and the drag step at 0.1 s
    // Three touches, one press: the later two continue the drag.
    EXPECT_EQ(state.pointer.pressCount, 1);
    for (int i = 0; i < 8; ++i) { // to 0.37 s: more than 0.1 s after the last touch
        session->RenderFrame();
    }
    EXPECT_FALSE(state.waves.dragging);
    EXPECT_EQ(state.waves.touchRippleCounter, 4u); // the step at 0.2 s and the release's ripple
    EXPECT_EQ(state.pointer.flag, 0);
}

TEST_F(SkinSessionTest, AudioInputsAndTheirErrors) {
    const std::filesystem::path wav = folder / "input.wav";
    std::filesystem::create_directories(folder);
    qvhost::WavAudio audio;
    audio.sampleRate = 44100;
    // 4410 samples at 44100 Hz last 0.1 s, while the fifth frame is drawn at 4 / 30 = 0.133 s, so
    // the analysis must still be pulled once per frame beyond the file's length.
    audio.channels.assign(2, std::vector<float>(4410));
    for (std::size_t i = 0; i < audio.channels[0].size(); ++i) {
        audio.channels[0][i] = audio.channels[1][i] = 0.3f * std::sin(0.06f * float(i));
    }
    std::string error;
    ASSERT_TRUE(qvhost::WriteWavFloat(wav.string(), audio, error)) << error;
    for (InputKind input : {InputKind::kSine, InputKind::kWav}) {
        SessionOptions options;
        options.input = input;
        options.wavPath = wav.string();
        auto session = Make(options);
        ASSERT_TRUE(session);
        session->SelectSkin(18);
        for (int i = 0; i < 5; ++i) {
            session->RenderFrame();
        }
        EXPECT_EQ(session->Layer().AnalysisPulls(), 5);
    }
    SessionOptions missing;
    missing.input = InputKind::kWav;
    missing.wavPath = (folder / "absent.wav").string();
    EXPECT_FALSE(SkinSession::Create(missing, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SkinSessionTest, TheSkinsRandomnessComesFromTheSeed) {
    SessionOptions options;
    options.input = InputKind::kSilence;
    options.seed = 7;
    auto a = Make(options);
    auto b = Make(options);
    options.seed = 8;
    auto c = Make(options);
    ASSERT_TRUE(a && b && c);
    // Drawing a seed advances that session's stream, so the order of the calls below matters: the
    // first draws of the three are compared before a second is taken from the first session.
    const auto seed = [](SkinSession& s) { return s.Layer().State().entropy.Seed64(); };
    const std::uint64_t first = seed(*a);
    EXPECT_EQ(first, seed(*b));
    EXPECT_NE(first, seed(*c));
    EXPECT_NE(first, seed(*a)) << "a stream, not one value";
    EXPECT_EQ(a->Layer().State().entropy.steadyTicks(), 7);
}

TEST_F(SkinSessionTest, TheLastFrameIsWrittenAsAPng) {
    SessionOptions options;
    options.input = InputKind::kSilence;
    auto session = Make(options);
    ASSERT_TRUE(session);
    session->SelectSkin(27);
    session->RenderFrame();
    EXPECT_TRUE(session->State().skinDrawn);
    const std::filesystem::path png = folder / "frame.png";
    std::filesystem::create_directories(folder);
    // An empty string means success; otherwise it holds the error. The path further down fails
    // because its parent folders do not exist.
    EXPECT_EQ(session->WritePng(png.string()), "");
    EXPECT_GT(std::filesystem::file_size(png), 100u);
    EXPECT_NE(session->WritePng((folder / "no" / "such" / "dir.png").string()), "");

    // Shrunk by two, each pixel is the mean of its four: the mean brightness stays.
    const auto meanOf = [](const std::filesystem::path& file, int& w, int& h) {
        std::vector<std::uint8_t> rgba;
        EXPECT_TRUE(ReadPngRgba(file.string(), w, h, rgba));
        double sum = 0.0;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
        }
        // The mean of red + green + blue, from 0 to 765, with alpha left out. An unreadable file
        // gives 0 instead of a division by zero.
        return rgba.empty() ? 0.0 : sum / double(rgba.size() / 4);
    };
    const std::filesystem::path half = folder / "half.png";
    EXPECT_EQ(session->WritePng(half.string(), 2), "");
    int w = 0, h = 0, hw = 0, hh = 0;
    const double full = meanOf(png, w, h);
    const double shrunk = meanOf(half, hw, hh);
    EXPECT_EQ(hw, w / 2);
    EXPECT_EQ(hh, h / 2);
    EXPECT_GT(full, 0.0);
    // Averaging rounds to whole bytes, hence the slack: a mean of 100 may move by 0.02 * 100 + 1 =
    // 3.
    EXPECT_NEAR(shrunk, full, 0.02 * full + 1.0);
}

} // namespace
