/*
 * Implements the fake editor that stands in for the real one in widget tests. The constructor
 * fills the parameters from the engine's table, points the bridge's callbacks at this object and
 * then opens the graphics. From there, widgets read the maps a test has filled, and what they send
 * is appended as text to logs the test compares. Numbers are printed with fixed decimals so that
 * whole log lines can be matched.
 */
#include "tests/editor/widget_fixture.h"

#include <cstdio>

#include "engine/param_table.h"
#include "framework/param.h"

namespace qvtest {

namespace {

// `userData` must hold a FakeEditor pointer, as the constructor sets it. With two base classes, a
// pointer to one of the bases could have another address and the cast would be wrong.
FakeEditor& Of(void* userData) {
    return *static_cast<FakeEditor*>(userData);
}

// A negative slot means the name has none, so ("headEnabled", 1) gives "headEnabled#1" and
// ("scaleID", -1) plain "scaleID".
std::string Key(const char* name, int slot) {
    return slot < 0 ? std::string(name) : std::string(name) + "#" + std::to_string(slot);
}

std::string Fixed(double v, int decimals = 4) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

} // namespace

FakeEditor::FakeEditor() : EditorDelegate(kParamCount) {
    for (int i = 0; i < kParamCount; ++i) {
        const ParamSpec* s = param_spec(i);
        if (s->stepped)
            GetParam(i)->InitInt(s->label, int(s->defaultValue), int(s->min), int(s->max));
        else
            GetParam(i)->InitDouble(s->label, s->defaultValue, s->min, s->max, 0.001,
                                    std::string(s->unitKind) == "milliseconds" ? "ms" : "");
    }
    bridge.userData = this;
    bridge.getValueByName = [](void* u, const char* name, int slot) {
        auto& named = Of(u).named;
        // find() rather than [] keeps a mere read from adding the name; an absent one reads 0.
        auto it = named.find(Key(name, slot));
        return it != named.end() ? it->second : 0.0;
    };
    bridge.setValueByName = [](void* u, const char* name, double value, int slot) {
        // Stores without logging. Writes that belong in `writes` come through SetNamedValue.
        Of(u).named[Key(name, slot)] = value;
        return true;
    };
    bridge.sendMessage = [](void* u, const char* name, const std::string& payload) {
        // Logged before the answer is given, so a refused message still appears in the log.
        Of(u).messages.push_back(std::string(name) + " " + payload);
        return Of(u).acceptMessages;
    };
    bridge.getStatus = [](void* u, const char* topic) {
        auto& s = Of(u).statuses;
        auto it = s.find(topic);
        return it != s.end() ? it->second : std::string();
    };
    bridge.getPatchString = [](void* u, const char* name) {
        auto& s = Of(u).patchStrings;
        auto it = s.find(name);
        return it != s.end() ? it->second : std::string();
    };
    bridge.getStateJson = [](void* u) {
        ++Of(u).stateReads;
        return Of(u).stateJson;
    };
    bridge.getReadout = [](void* u, int which, int arg) {
        auto& r = Of(u).readouts;
        auto it = r.find({which, arg});
        return it != r.end() ? it->second : 0.0;
    };
    bridge.noteOnFromEditor = [](void* u, float pitch, int velocity) {
        Of(u).notes.push_back("on " + Fixed(pitch, 2) + " " + std::to_string(velocity));
    };
    bridge.noteOffFromEditor = [](void* u, float pitch) { Of(u).notes.push_back("off " + Fixed(pitch, 2)); };
    bridge.getAutoOctaves = [](void* u) { return Of(u).autoOctaves; };
    // Comes last so that the bridge is filled in before there are graphics to use it. During
    // construction virtual calls stop at FakeEditor, so a subclass's overrides aren't in effect
    // yet.
    OpenGraphics();
}

double& FakeEditor::Named(const std::string& name, int slot) {
    // Creates the entry at 0 when it's absent. The write is neither logged nor counted as a sync,
    // which suits setting up a test.
    return named[Key(name.c_str(), slot)];
}

std::unique_ptr<qvg::Graphics> FakeEditor::CreateGraphics() {
    return std::make_unique<qvg::Graphics>(*this, 1280, 760);
}

void FakeEditor::SetParamPlain(int index, double plain) {
    // Takes the value in the parameter's own units and logs no gesture.
    GetParam(index)->Set(plain);
}

std::vector<double> FakeEditor::SentValues(int index) const {
    std::vector<double> out;
    // The trailing space keeps index 2 from matching "value 27 ...". The numbers are parsed back
    // from the log, so they carry six decimals.
    const std::string prefix = "value " + std::to_string(index) + " ";
    for (const std::string& g : gestures)
        if (g.rfind(prefix, 0) == 0)
            out.push_back(std::stod(g.substr(prefix.size())));
    return out;
}

// Empties logs and the two counters below; named values, readouts, parameters and `acceptMessages`
// stay as the test set them.
void FakeEditor::ClearLogs() {
    gestures.clear();
    writes.clear();
    messages.clear();
    notes.clear();
    wheelGestures.clear();
    overlays.clear();
    syncs = 0;
    menusShown = 0;
}

void FakeEditor::BeginInformHostOfParamChangeFromUI(int index) {
    gestures.push_back("begin " + std::to_string(index));
}

void FakeEditor::SendParameterValueFromUI(int index, double normalized) {
    gestures.push_back("value " + std::to_string(index) + " " + Fixed(normalized, 6));
}

void FakeEditor::EndInformHostOfParamChangeFromUI(int index) {
    gestures.push_back("end " + std::to_string(index));
}

void FakeEditor::SetNamedValue(const char* name, double value, int slot) {
    writes.push_back(Key(name, slot) + "=" + Fixed(value));
    // Stored as well as logged, so a widget that reads the value back sees its own write.
    named[Key(name, slot)] = value;
    ++syncs;
}

void FakeEditor::NoteWheelStep(int index) {
    wheelGestures.push_back(index);
}

void FakeEditor::ShowPopupMenu(qvg::Control& owner, qvg::PopupMenu& menu, const gfx::Rect& anchor) {
    ++menusShown;
    // Not owned: the pointer is good only as long as the widget holding the menu.
    lastMenu = &menu;
    WidgetHost::ShowPopupMenu(owner, menu, anchor);
}

void FakeEditor::ShowOverlay(int index, int arg) {
    overlays.push_back(std::to_string(index) + " " + std::to_string(arg));
}

qvskia::ModIndicator FakeEditor::ModIndicatorFor(int target) const {
    auto it = indicators.find(target);
    return it != indicators.end() ? it->second : qvskia::ModIndicator{};
}

qvg::MouseMod Left(bool shift) {
    qvg::MouseMod m;
    m.left = true;
    m.shift = shift;
    return m;
}

qvg::MouseMod Right() {
    qvg::MouseMod m;
    m.right = true;
    return m;
}

} // namespace qvtest
