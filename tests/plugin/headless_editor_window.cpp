// The plug-in's editor tests open editors without a display: any parent stands for a window, and
// the windows draw nothing.
#include "framework/graphics/platform_window.h"

namespace {
const bool kInstalled = [] {
    qvg::SetWindowOpener(qvg::HeadlessWindowOpener(nullptr));
    return true;
}();
} // namespace
