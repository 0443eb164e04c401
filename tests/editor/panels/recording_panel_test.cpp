// The recording panel: what one status read shows, and what its buttons send.
#include <gtest/gtest.h>

#include "editor/panels/recording_panel.h"
#include "tests/editor/widget_fixture.h"

namespace {

using qvskia::MakeRecordingView;
using qvskia::RecordingView;

// Goes straight to the view without a panel or an editor. The parse throws on malformed text, so
// the text must be valid JSON; unreadable statuses are tested through ReadRecordingStatus.
RecordingView View(const std::string& json) {
    return MakeRecordingView(nlohmann::json::parse(json));
}

TEST(RecordingView, StatesLabelsAndButtons) {
    struct Case {
        const char* status;
        const char* text;
        const char* first;
        bool save, reveal;
        const char* footer;
    };
    const char* kIdle = "Record output, then stop to save your WAV.";
    const char* kDone = "Completed take retained. Save or reveal it again anytime.";
    const char* kPartial = "Partial take retained. Reveal it to inspect recovered audio.";
    // State and path decide together. A complete take with a path can be saved and revealed, a
    // failed one with a path only revealed, and a failure without a path offers neither and keeps
    // the idle footer. Values of the wrong type, as in the last case, give the idle view.
    const Case cases[] = {
        {"{}", "Ready to record", "RECORD AUDIO", false, false, kIdle},
        {R"({"state":"recording","path":"/t/a.wav"})", "Recording", "STOP AUDIO", false, false, kIdle},
        {R"({"state":"stopping","path":"/t/a.wav"})", "Ready to record", "FINALIZING...", false, false,
         kIdle},
        {R"({"state":"complete","path":"/t/a.wav"})", "Ready to save", "RECORD AUDIO", true, true, kDone},
        {R"({"state":"failed","path":"/t/a.wav","error":"x"})", "Recording incomplete", "RECORD AUDIO", false,
         true, kPartial},
        {R"({"state":"failed"})", "Recording incomplete", "RECORD AUDIO", false, false, kIdle},
        {R"({"state":7,"path":3})", "Ready to record", "RECORD AUDIO", false, false, kIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const RecordingView v = View(c.status);
        // The text and the first button's label are chosen separately: while stopping, the text is
        // already back to ready and only the label tells that the take is being finished.
        EXPECT_EQ(v.StatusText(), c.text);
        EXPECT_EQ(v.ButtonLabel(0), c.first);
        EXPECT_EQ(v.ButtonEnabled(1), c.save);
        EXPECT_EQ(v.ButtonEnabled(2), c.reveal);
        EXPECT_EQ(v.FooterText(), c.footer);
    }
    EXPECT_EQ(View(R"({"state":"recording"})").StateColour(), 0xFFDF6A3Cu);
    EXPECT_EQ(View(R"({"state":"failed"})").StateColour(), 0xFFD4A44Au);
    EXPECT_EQ(View(R"({"state":"complete","path":"p"})").StateColour(), 0xFF8FD8B4u);
    // Complete without a path does not get the colour of a finished take, as there is no file to
    // offer.
    EXPECT_EQ(View(R"({"state":"complete"})").StateColour(), 0xFFB8A98Bu);
}

TEST(RecordingView, TimesFormatsAndErrorLines) {
    // Fractions are cut, not rounded, and minutes run on past 59: 3725 s is 62 x 60 + 5. Negative
    // or non-numeric values give zero. Huge ones stop at 1,000,000,000 s, which is 16666666 x 60 +
    // 40, so the conversion to whole seconds cannot overflow.
    const std::pair<const char*, const char*> times[] = {
        {R"({"seconds":3725.9})", "62:05"},      {R"({"seconds":-4})", "00:00"},
        {R"({"seconds":59.99})", "00:59"},       {R"({"seconds":"12"})", "00:00"},
        {R"({"seconds":1e300})", "16666666:40"},
    };
    for (const auto& [status, text] : times) {
        EXPECT_EQ(View(status).TimeText(), text) << status;
    }
    EXPECT_EQ(View(R"({"sampleRate":44100})").FormatLine(), "STEREO / FLOAT32 WAV / 44.1 kHz");
    // A rate of zero counts as unknown and is left out, instead of being shown as 0 kHz.
    EXPECT_EQ(View(R"({"sampleRate":0})").FormatLine(), "STEREO / FLOAT32 WAV");

    // Five lines of 58 hold 290 of the 300 characters, so the last ten are dropped. The running
    // alphabet makes a line that starts one character off visible.
    std::string error;
    for (int i = 0; i < 300; ++i) {
        error += char('a' + i % 26);
    }
    const RecordingView v = View(nlohmann::json{{"error", error}}.dump());
    const auto lines = v.ErrorLines();
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(lines[k], error.substr(58 * k, 58));
    }
    EXPECT_EQ(View(R"({"error":"short"})").ErrorLines(), std::vector<std::string>{"short"});
    EXPECT_TRUE(View("{}").ErrorLines().empty());
}

TEST(RecordingStatus, UnreadableStatusIsEmpty) {
    qvtest::FakeEditor ed;
    // The last two are valid JSON but not objects; they too must come back empty, as the view
    // looks its values up by key.
    for (const char* text : {"", "not json", "[1,2]", "42"}) {
        ed.statuses["recording.status"] = text;
        EXPECT_TRUE(qvskia::ReadRecordingStatus(ed.bridge).empty()) << text;
    }
    // A value-initialised bridge, with nothing connected to it, reads like an editor without a
    // status.
    EditorBridge none{};
    EXPECT_TRUE(qvskia::ReadRecordingStatus(none).empty());
}

// Drives the attached panel with real presses. Each test sets a status and, where needed, the
// dialog's answer, then presses a button and looks at the messages and callbacks.
class RecordingPanelInput : public ::testing::Test {
protected:
    RecordingPanelInput() {
        panel = ed.Attach<qvskia::RecordingPanel>(
            ed.bridge, gfx::Rect::MakeLTRB(16, 58, 456, 430), [this] { ++closes; },
            [this](bool open) { dialogStates.push_back(open); });
    }
    // Only replaces the text; the panel is not told and reads it at the next press.
    void Status(const std::string& json) { ed.statuses["recording.status"] = json; }
    void Press(int button) {
        const gfx::Rect b = panel->ButtonRect(button);
        panel->OnMouseDown(b.CenterX(), b.CenterY(), qvtest::Left());
    }
    // Installs a new dialog for the presses that follow. All of them add to the same request list,
    // so the list shows how often a dialog was asked.
    void Answer(qvg::FileDialogResult::Status status, const std::string& path) {
        qvg::FileDialogResult r;
        r.status = status;
        r.path = path;
        panel->SetFileDialog(std::make_unique<qvtest::AnsweringDialog>(r, &requests));
    }
    qvtest::FakeEditor ed;
    qvskia::RecordingPanel* panel = nullptr;
    int closes = 0;
    std::vector<bool> dialogStates;
    std::vector<qvg::FileDialogRequest> requests;
};

TEST_F(RecordingPanelInput, ButtonsSendByState) {
    struct Case {
        const char* status;
        int button;
        const char* message; // "" for none
    };
    // The button numbers are 0 to start or stop, 1 to save and 2 to reveal. An unreadable status
    // counts as idle, so recording can still start. While a take is being finished, button 0 sends
    // nothing, which keeps a second stop or an early start from going out.
    const Case cases[] = {
        {"", 0, "recording.start "},
        {R"({"state":"idle"})", 0, "recording.start "},
        {R"({"state":"recording","path":"/t/a.wav"})", 0, "recording.stop "},
        {R"({"state":"stopping","path":"/t/a.wav"})", 0, ""},
        {R"({"state":"stopping","path":"/t/a.wav"})", 2, ""},
        {R"({"state":"recording","path":"/t/a.wav"})", 2, ""},
        {R"({"state":"complete","path":"/t/a.wav"})", 2, "recording.reveal "},
        {R"({"state":"failed","path":"/t/a.wav"})", 2, "recording.reveal "},
        {R"({"state":"failed"})", 2, ""},
        {R"({"state":"failed","path":"/t/a.wav"})", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " button " + std::to_string(c.button));
        ed.messages.clear();
        Status(c.status);
        Press(c.button);
        EXPECT_EQ(ed.messages, *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
    // The press on save for the failed take must not even open a dialog.
    EXPECT_TRUE(requests.empty());
    // The close button is found from the panel's top right corner: 40 in from 456 and 20 down from
    // 58.
    panel->OnMouseDown(456 - 40, 58 + 20, qvtest::Left());
    EXPECT_EQ(closes, 1);
}

TEST_F(RecordingPanelInput, SaveGoesThroughTheDialog) {
    Status(R"({"state":"complete","path":"/t/a.wav"})");
    Answer(qvg::FileDialogResult::Status::kCancelled, "");
    Press(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, qvg::FileDialogRequest::Mode::kSave);
    EXPECT_EQ(requests[0].fileName, "Quorvel.wav");
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].patterns, std::vector<std::string>{"*.wav"});
    EXPECT_TRUE(ed.messages.empty()) << "a cancelled dialog sends nothing";
    EXPECT_EQ(dialogStates, (std::vector<bool>{true, false}));

    // A path that already ends in .wav, in any case, is sent unchanged with overwriting allowed,
    // since the dialog has asked about that very file.
    Answer(qvg::FileDialogResult::Status::kChosen, "/home/u/Take 1.wav");
    Press(1);
    Answer(qvg::FileDialogResult::Status::kChosen, "/home/u/take");
    Press(1);
    Answer(qvg::FileDialogResult::Status::kChosen, "/home/u/LOUD.WAV");
    Press(1);
    Answer(qvg::FileDialogResult::Status::kFailed, "");
    Press(1);
    // Five presses but three messages, as the cancelled and the failed dialog send nothing. The
    // texts can be compared whole because nlohmann::json writes object keys in sorted order.
    EXPECT_EQ(ed.messages, (std::vector<std::string>{
                               R"(recording.export {"overwrite":true,"path":"/home/u/Take 1.wav"})",
                               // The added extension was never offered for overwriting.
                               R"(recording.export {"overwrite":false,"path":"/home/u/take.wav"})",
                               R"(recording.export {"overwrite":true,"path":"/home/u/LOUD.WAV"})",
                           }));
}

TEST_F(RecordingPanelInput, AFailedSaveDialogOrRevealSaysWhyUntilTheNextPress) {
    Status(R"({"state":"complete","path":"/t/a.wav","error":"disk full"})");
    // Reads the status anew on each call. The panel's own message comes before the error in the
    // status, which stays "disk full" throughout, so its return shows that the panel's message is
    // gone.
    const auto shown = [&] {
        return panel->ErrorText(qvskia::MakeRecordingView(qvskia::ReadRecordingStatus(ed.bridge)));
    };
    EXPECT_EQ(shown(), "disk full");
    qvg::FileDialogResult none;
    none.status = qvg::FileDialogResult::Status::kFailed;
    none.error = qvg::kNoDialogAvailable;
    panel->SetFileDialog(std::make_unique<qvtest::AnsweringDialog>(none, &requests));
    Press(1);
    EXPECT_EQ(shown(), "Cannot open the file dialog: install zenity or kdialog");
    EXPECT_TRUE(ed.messages.empty());
    // Cancelling is no failure: the press clears the old message and leaves none of its own.
    Answer(qvg::FileDialogResult::Status::kCancelled, "");
    Press(1);
    EXPECT_EQ(shown(), "disk full");
    ed.acceptMessages = false; // the processor found no file manager
    Press(2);
    EXPECT_EQ(shown(), "Cannot show the take's folder: no file manager answered");
    ed.acceptMessages = true;
    // The accepted reveal clears the message of the refused one.
    Press(2);
    EXPECT_EQ(shown(), "disk full");
}

} // namespace
