/*
 * Builds a real editor on a plug-in made of maps and logs, so tests can set what the editor reads
 * and inspect what it sends. The bridge callbacks receive the plug-in as their self pointer and
 * work on its maps: a write changes the value and is logged, a message is just logged. MainView
 * joins the two in a fixed order, with the plug-in's flags and values first, then the bridge, then
 * the editor.
 */
#include "tests/editor/main_view_fixture.h"

#include <cstdio>

#include "engine/param_table.h"
#include "framework/param.h"

namespace qvtest {

namespace {
// Any negative slot means no slot; slot 0 is a real one and gives "name#0".
std::string Key(const char* name, int slot) {
    return slot < 0 ? std::string(name) : std::string(name) + "#" + std::to_string(slot);
}
qvf::PluginConfig MainViewConfig() {
    qvf::PluginConfig c;
    c.paramCount = kParamCount;
    return c;
}
} // namespace

MainViewPlugin::MainViewPlugin() : PluginBase(qvf::InstanceInfo{}, MainViewConfig()) {
    for (int i = 0; i < kParamCount; ++i) {
        const ParamSpec* s = param_spec(i);
        // Stepped parameters get a step of 1 and the others 0.
        GetParam(i)->InitDouble(s->key, s->defaultValue, s->min, s->max, s->stepped ? 1.0 : 0.0);
    }
    named["stretchHeadsLocked"] = 1.0;
    named["excitationCutoffHz"] = -1.0; // the automatic filter of a new patch
    named["excitationResonance"] = -1.0;
    named["resonatorLevel"] = 0.8;
    named["droneLevel"] = 0.5;
    named["bufferLengthSeconds"] = 6.0;
    // Slot 0 is head 1; the other heads have no entry and read 0, off.
    named["headEnabled#0"] = 1.0;
}

double& MainViewPlugin::Named(const std::string& name, int slot) {
    // Indexing creates a missing entry at 0 and returns a reference, so tests both read and assign
    // through it. Neither is logged.
    return named[Key(name.c_str(), slot)];
}

// A key that matches no parameter changes nothing and reports nothing.
void MainViewPlugin::SetPlain(const char* key, double plain) {
    for (int i = 0; i < kParamCount; ++i) {
        if (std::string(param_spec(i)->key) == key) {
            GetParam(i)->Set(plain);
        }
    }
}

EditorBridge MainViewPlugin::Bridge() {
    EditorBridge b;
    b.plugin = this;
    b.userData = this;
    // The flag is read once, here, so it must be set before Bridge is called.
    if (withValues) {
        b.getValueByName = [](void* self, const char* name, int slot) {
            auto& v = static_cast<MainViewPlugin*>(self)->named;
            // Looks up without inserting, so the editor's reads never add entries to the map.
            const auto it = v.find(Key(name, slot));
            return it != v.end() ? it->second : 0.0;
        };
    }
    b.setValueByName = [](void* self, const char* name, double value, int slot) {
        auto* p = static_cast<MainViewPlugin*>(self);
        // Stored as well as logged, so the editor reads its own write back.
        p->named[Key(name, slot)] = value;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", value);
        p->writes.push_back(Key(name, slot) + "=" + buf);
        return true;
    };
    b.sendMessage = [](void* self, const char* name, const std::string& payload) {
        static_cast<MainViewPlugin*>(self)->messages.push_back(std::string(name) + " " + payload);
        return true;
    };
    b.getStatus = [](void* self, const char* topic) {
        auto& s = static_cast<MainViewPlugin*>(self)->status;
        const auto it = s.find(topic);
        return it != s.end() ? it->second : std::string();
    };
    b.getReadout = [](void* self, int which, int arg) {
        auto* p = static_cast<MainViewPlugin*>(self);
        // The four voice readouts have their own array; an argument outside 0..3 falls through to
        // the map.
        if (which == -6 && arg >= 0 && arg < 4) {
            return p->voiceReadout[arg];
        }
        const auto it = p->readouts.find({which, arg});
        return it != p->readouts.end() ? it->second : 0.0;
    };
    return b;
}

MainView::MainView(int width, int height, float scale, bool withValues, bool external) {
    plugin.withValues = withValues;
    // Set before the editor exists, because the layout decides once whether to add the input
    // block.
    plugin.Named("__externalAvailable") = external ? 1.0 : 0.0;
    EditorBridge b = plugin.Bridge();
    b.screenScale = PackScreenScale(scale);
    editor = std::make_unique<qvskia::Editor>(b, width, height);
    editor->window = &window;
    // A fixed time keeps the animated visual the same from run to run.
    editor->visualLayer.now = [] { return 2.0; };
    editor->OpenGraphics();
}

MainView::~MainView() {
    // Ends the editor while the plug-in and the window handle it points to still exist.
    editor.reset();
}

qvg::Control* MainView::Find(int page, int slot, float left, float top) const {
    for (const qvskia::ControlPlacement& p : editor->placements) {
        // Compares floats exactly, so callers must pass the very numbers of the layout table. The
        // first match wins.
        if (p.page == page && p.sectionSlot == slot && p.design.left == left && p.design.top == top) {
            return p.control;
        }
    }
    return nullptr;
}

} // namespace qvtest
