/*
 * Keeps the editor's copy of the parameters and passes changes both ways. User gestures go on to
 * the host plug-in without touching the mirror here; values from the host go into the mirror first
 * and then to the bound controls. The mirror outlives the graphics, so its values can be pushed to
 * the new controls when the window opens again.
 */
#include "framework/graphics/editor_delegate.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/control.h"
#include "framework/graphics/graphics.h"
#include "framework/plugin_base.h"

namespace qvg {

// A negative count gives an empty mirror; the reserve is guarded because the cast to size_t would
// turn -1 into a huge size.
EditorDelegate::EditorDelegate(int paramCount) {
    params_.reserve(std::size_t(std::max(paramCount, 0)));
    for (int i = 0; i < paramCount; ++i) {
        params_.push_back(std::make_unique<qvf::Param>());
    }
}

EditorDelegate::~EditorDelegate() = default;

qvf::Param* EditorDelegate::GetParam(int index) {
    return index >= 0 && index < NParams() ? params_[std::size_t(index)].get() : nullptr;
}

const qvf::Param* EditorDelegate::GetParam(int index) const {
    return index >= 0 && index < NParams() ? params_[std::size_t(index)].get() : nullptr;
}

void EditorDelegate::CopyParamsFrom(const qvf::PluginBase& plugin) {
    for (int i = 0; i < NParams(); ++i) {
        if (const qvf::Param* p = plugin.GetParam(i)) {
            params_[std::size_t(i)]->CopyFrom(*p);
        }
    }
}

void EditorDelegate::BeginInformHostOfParamChangeFromUI(int index) {
    if (host_ != nullptr) {
        host_->BeginInformHostOfParamChange(index);
    }
}

void EditorDelegate::SendParameterValueFromUI(int index, double normalized) {
    if (host_ != nullptr) {
        host_->SendParameterValueFromUI(index, normalized);
    }
}

void EditorDelegate::EndInformHostOfParamChangeFromUI(int index) {
    if (host_ != nullptr) {
        host_->EndInformHostOfParamChange(index);
    }
}

// Without a host plug-in the answer is true, as nobody can refuse the size.
bool EditorDelegate::EditorResizeFromUI(int width, int height, bool needsPlatformResize) {
    return host_ == nullptr || host_->EditorResizeFromUI(width, height, needsPlatformResize);
}

void EditorDelegate::SendParameterValueFromDelegate(int index, double value, bool normalized) {
    qvf::Param* p = GetParam(index);
    // A NaN would pass through std::clamp unchanged, so non-finite values stop here.
    if (p == nullptr || !std::isfinite(value)) {
        return;
    }
    if (normalized) {
        p->SetNormalized(std::clamp(value, 0.0, 1.0));
    } else {
        p->Set(value);
    }
    if (graphics_ == nullptr) {
        return;
    }
    // Read back from the mirror, so controls get the normalised form even when a plain value came
    // in.
    const double n = p->GetNormalized();
    for (int i = 0; i < graphics_->NControls(); ++i) {
        Control* c = graphics_->GetControl(i);
        // The search goes on after a match, since several controls may be bound to one parameter.
        if (c->GetParamIdx() == index) {
            c->SetValueFromDelegate(n);
        }
    }
}

void EditorDelegate::SendCurrentParamValuesFromDelegate() {
    for (int i = 0; i < NParams(); ++i) {
        SendParameterValueFromDelegate(i, params_[std::size_t(i)]->GetNormalized(), true);
    }
}

bool EditorDelegate::OpenGraphics() {
    if (graphics_ == nullptr) {
        graphics_ = CreateGraphics();
        if (graphics_ == nullptr) {
            return false;
        }
        // Runs with graphics_ already set, so GetUI works during layout. Values are not pushed
        // here; SendCurrentParamValuesFromDelegate does that.
        LayoutUI(graphics_.get());
    }
    return true;
}

void EditorDelegate::CloseGraphics() {
    if (graphics_ != nullptr) {
        // Size and scale have to be read before the reset destroys the graphics that holds them.
        width_ = graphics_->Width();
        height_ = graphics_->Height();
        lastScreenScale_ = graphics_->GetScreenScale();
        graphics_.reset();
    }
}

void EditorDelegate::SetEditorSize(int width, int height) {
    width_ = width;
    height_ = height;
}

// Swapped limits are put in order, 800 and 400 becoming 400 to 800, because std::clamp needs a low
// bound no greater than the high one.
void EditorDelegate::SetSizeLimits(int minWidth, int maxWidth, int minHeight, int maxHeight) {
    minWidth_ = std::min(minWidth, maxWidth);
    maxWidth_ = std::max(minWidth, maxWidth);
    minHeight_ = std::min(minHeight, maxHeight);
    maxHeight_ = std::max(minHeight, maxHeight);
}

bool EditorDelegate::ConstrainEditorSize(int& width, int& height) const {
    const int w = std::clamp(width, minWidth_, maxWidth_);
    const int h = std::clamp(height, minHeight_, maxHeight_);
    const bool inside = w == width && h == height;
    width = w;
    height = h;
    return inside;
}

} // namespace qvg
