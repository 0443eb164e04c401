#pragma once
// The widget host of the editor benchmarks: a bridge the benchmark fills and no editor behind it
// (writes, syncs, overlays and menus go nowhere).
#include "editor/widgets/widget_host.h"

namespace qvbench {

class BenchWidgetHost : public qvskia::WidgetHost {
public:
    const EditorBridge& Bridge() const override { return bridge; }
    void SetNamedValue(const char*, double, int) override {}
    void SyncFromPlugin() override {}
    void NoteWheelStep(int) override {}
    void ShowOverlay(int, int) override {}
    void ToggleChainDiagram() override {}

    EditorBridge bridge{};
};

} // namespace qvbench
