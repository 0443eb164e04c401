#include "editor/widget_test_layout.h"

#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_widget_host.h"
#include "editor/scene.h"
#include "editor/widgets/knob.h"
#include "editor/widgets/mix_fader.h"
#include "editor/widgets/ribbon.h"
#include "framework/graphics/graphics.h"

namespace qvskia {

namespace {
constexpr const char* kVariable = "QV_EDITOR_TEST_LAYOUT";
} // namespace

bool AttachWidgetTestLayout(Editor& editor, qvg::Graphics& graphics) {
    const char* layout = std::getenv(kVariable);
    if (layout == nullptr || std::strcmp(layout, "widgets") != 0)
        return false;
    graphics.Attach<Scene>(editor, gfx::Rect{0, 0, 1100, 700});
    // The editor's own host outlives the graphics; the ribbon releases its note through it when it goes.
    EditorWidgetHost& host = *editor.widgetHost;
    graphics.Attach<Knob>(host, kTestLayoutKnobRect, kTestLayoutKnobParam, "BRIGHTNESS");
    graphics.Attach<MixFader>(host, gfx::Rect::MakeXYWH(200, 130, 200, 28));
    graphics.Attach<Ribbon>(host, gfx::Rect::MakeXYWH(100, 260, 600, 56));
    return true;
}

} // namespace qvskia
