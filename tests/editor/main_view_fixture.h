#pragma once
// A plug-in with the 71 real parameters (keys, ranges, defaults) and a bridge of maps and logs,
// for driving the real editor's main view: values by name, status topics, voice readouts and the
// messages it sends.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "framework/plugin_base.h"

namespace qvtest {

struct MainViewPlugin final : qvf::PluginBase {
    MainViewPlugin();
    void ProcessBlock(double**, double**, int) override {}

    EditorBridge Bridge();
    double& Named(const std::string& name, int slot = -1);
    void SetPlain(const char* key, double plain);

    std::map<std::string, double> named; // "name" or "name#slot"
    std::map<std::string, std::string> status;
    std::vector<std::string> messages; // "name payload"
    std::vector<std::string> writes;   // "name=value" ("#slot" appended)
    double voiceReadout[4] = {0, 0, 0, 0};
    std::map<std::pair<int, int>, double> readouts; // (which, arg), the others read 0
    bool withValues = true;
};

// The editor on that plug-in's bridge, with a window handle so it syncs as a shown window.
struct MainView {
    explicit MainView(int width = 1280, int height = 760, float scale = 1.0f, bool withValues = true,
                      bool external = false);
    ~MainView();
    qvg::Graphics& UI() { return *editor->GetUI(); }
    // The control of a placement whose design rectangle and page match, or null.
    qvg::Control* Find(int page, int slot, float left, float top) const;

    MainViewPlugin plugin;
    std::unique_ptr<qvskia::Editor> editor;
    int window = 0;
};

} // namespace qvtest
