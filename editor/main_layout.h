#pragma once
// The controls of the main view and the setup page: which exist, where (page, section and design
// rectangle), bound to what, with which texts, conditions and actions. Made once per graphics.
namespace qvg {
class Graphics;
}

namespace qvskia {

class Editor;

// Creates the scene and every control of both pages and records their placements; the count is
// kMainControlCount, one more when external input is available.
void BuildMainLayout(Editor& editor, qvg::Graphics& graphics);

inline constexpr int kMainControlCount = 167;

} // namespace qvskia
