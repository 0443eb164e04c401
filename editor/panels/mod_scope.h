#pragma once
// One modulation slot's shape as the modulation panel shows it: the large view of the selected slot
// and the small previews of the slot list. A random LFO shows the trace of its recent output, the
// other kinds their static shape with the live phase and value marked. UI thread.
#include "content/mod_slot.h"
#include "editor/panels/mod_panel_model.h"
#include "gfx/canvas.h"

namespace qvskia {

// What the scope knows of the slot right now.
struct ModScopeLive {
    bool live = false; // readouts arrive
    double phase = 0.0;
    double value = 0.0;
    const ModHistory* history = nullptr;
};

void DrawModScope(gfx::Canvas& canvas, const gfx::Rect& rect, const ModSlot& slot, const ModScopeLive& live,
                  bool compact);

} // namespace qvskia
