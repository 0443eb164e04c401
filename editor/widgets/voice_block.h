#pragma once
// The sung-voice block: a WORDS tag while lyric words are set, and the settings glyph; a click
// opens the voice panel. UI thread.
#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class VoiceBlock : public qvg::Control {
public:
    VoiceBlock(WidgetHost& editor, const gfx::Rect& rect);
    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    // True when the "voice.words" status is an object with a non-empty "text".
    bool HasWords() const;

private:
    WidgetHost& editor_;
};

} // namespace qvskia
