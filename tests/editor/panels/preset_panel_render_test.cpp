// The preset browser drawn headless at the editor's 1280 x 760 and compared with references.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor/panels/preset_panel.h"
#include "tests/editor/widget_fixture.h"
#include "tests/gfx/render_test_support.h"

namespace {

using nlohmann::json;

// Rows of three kinds plus the fields that describe the sound in use. Names and subtitles mix
// short text, an empty subtitle and text too long for a card, so one picture covers both the plain
// and the shortened layout.
json Library() {
    json rows = json::array();
    auto row = [&](const char* id, const char* kind, const char* name, const char* subtitle, const char* group,
                   bool favorite, double heat) {
        json r = {{"id", id}, {"kind", kind}, {"name", name}, {"subtitle", subtitle}, {"group", group},
                  {"favorite", favorite}};
        // A negative heat leaves the key out, so those rows arrive without "heat" instead of with
        // -1.
        if (heat >= 0)
            r["heat"] = heat;
        rows.push_back(r);
    };
    row("f:0", "factory", "Glass Choir", "Airy vowels over a slow bowed glass body", "FACTORY PADS", true, 0.15);
    row("f:1", "factory", "Night Bell", "A struck bell that keeps singing long after the strike has died away",
        "FACTORY PADS", false, 0.55);
    row("f:2", "factory", "Kalimba Dust", "Plucked tines", "FACTORY KEYS", false, 0.9);
    row("i:3", "curated", "Hollow Reed", "Breath and reed", "CURATED WINDS", true, -1);
    row("u:Morning", "user", "Morning", "", "YOUR SOUNDS", false, -1);
    row("u:Drone", "user", "Drone with a very long name that cannot fit on the card at all", "Saved drone",
        "YOUR SOUNDS", true, 0.4);
    return {{"rows", rows}, {"currentID", "f:1"}, {"name", "Night Bell"}, {"dirty", true}, {"holdKey", true}};
}

class PresetPanelRenderTest : public qvtest::RenderTest {
protected:
    // Both statuses must be in place before Attach, because the panel reads its library while
    // attaching.
    void SetUp() override {
        qvtest::RenderTest::SetUp();
        const json library = Library();
        ed.statuses["presets"] = library.dump();
        // The short status is the same document without its rows.
        json small = library;
        small.erase("rows");
        ed.statuses["presets.status"] = small.dump();
        panel = ed.Attach<qvskia::PresetPanel>(ed.bridge, gfx::Rect::MakeLTRB(16, 52, 456, 744), [] {}, [](bool) {});
    }
    ::testing::AssertionResult Rendered(const std::string& name) {
        auto s = MakeSurface(1280, 760);
        s->GetCanvas()->Clear(0xFF0E0F11);
        panel->Draw(*s->GetCanvas());
        return qvtest::MatchesReference(*s, QV_EDITOR_REFERENCE_DIR, name);
    }
    qvtest::FakeEditor ed;
    qvskia::PresetPanel* panel = nullptr;
};

TEST_F(PresetPanelRenderTest, AllTabWithTheCurrentSound) {
    // The current sound f:1 is row 1, so selecting row 0 puts the selection and the current mark
    // on different cards.
    panel->model.selectedRow = 0;
    EXPECT_TRUE(Rendered("preset_panel_all"));
}

TEST_F(PresetPanelRenderTest, YoursTabWithPromptsAndMessage) {
    // Written straight into the model, so ApplyFilter has to run before drawing; otherwise the
    // rows of the former tab would be drawn under YOURS.
    panel->model.tab = 6;
    panel->model.statusMessage = "A preset with that name already exists";
    panel->model.ApplyFilter();
    // Arming goes by id, so it must name a row that this tab lists.
    panel->deleteArmedId = "u:Drone";
    panel->saveOverwritePending = true;
    EXPECT_TRUE(Rendered("preset_panel_yours"));
}

} // namespace
