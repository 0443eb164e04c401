/*
 * Holds a plug-in's parameters, presets and stream settings, and carries parameter changes between
 * the host, the editor and the OnParamChange hook. A host change is stored and passed to the hook;
 * an editor change is also reported through the notifier, between the begin and end calls of its
 * gesture. Without a notifier, changes still apply here but go unreported.
 */
#include "framework/plugin_base.h"

#include <algorithm>
#include <cmath>

namespace qvf {

PluginBase::PluginBase(const InstanceInfo& info, const PluginConfig& config)
    : config_(config), api_(info.api), layouts_(ParseChannelIo(config.channelIo)) {
    for (int i = 0; i < std::max(0, config.paramCount); ++i) {
        // A Param holds an atomic and cannot be moved, so the vector stores pointers to them.
        params_.push_back(std::make_unique<Param>());
    }
    presets_.reserve(std::size_t(std::max(0, config.presetCount)));
    SetSampleRateAndBlockSize(info.sampleRate, info.blockSize);
    connectedInputs_ = 0;
    connectedOutputs_ = MaxOutputs();
}

// Each value is checked on its own, and an unusable one leaves the previous setting in force.
void PluginBase::SetSampleRateAndBlockSize(double sampleRate, int blockSize) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) {
        sampleRate_ = sampleRate;
    }
    if (blockSize > 0) {
        blockSize_ = blockSize;
    }
}

void PluginBase::SetChannelConnections(int connectedInputs, int connectedOutputs) {
    connectedInputs_ = std::clamp(connectedInputs, 0, MaxInputs());
    connectedOutputs_ = std::clamp(connectedOutputs, 0, MaxOutputs());
}

// The widest count over all layouts, or 0 with none. Inputs and outputs are taken separately, so
// layouts of 1 in, 2 out and 2 in, 1 out give 2 for both.
int PluginBase::MaxInputs() const {
    int n = 0;
    for (const auto& layout : layouts_) {
        n = std::max(n, layout.inputs);
    }
    return n;
}

int PluginBase::MaxOutputs() const {
    int n = 0;
    for (const auto& layout : layouts_) {
        n = std::max(n, layout.outputs);
    }
    return n;
}

void PluginBase::SetParameterFromHost(int index, double normalized) {
    Param* param = GetParam(index);
    if (param == nullptr || !std::isfinite(normalized)) {
        return;
    }
    // A host echoing a value the plug-in already holds (one it reported itself) changes nothing; applying
    // it again would cut short a controller ramp in the engine.
    const double before = param->Value();
    param->SetNormalized(normalized);
    // The comparison follows rounding. An enum of 0..3 holding 2 and sent 0.6 gets 1.8, rounds to
    // 2 and does not reach the hook.
    if (param->Value() != before) {
        OnParamChange(index);
    }
}

void PluginBase::InformHostOfParamChange(int index) {
    const Param* param = GetParam(index);
    if (notifier_ == nullptr || param == nullptr) {
        return;
    }
    // The value is already stored, so this reports a complete gesture without calling
    // OnParamChange.
    notifier_->BeginEdit(index);
    notifier_->PerformEdit(index, param->GetNormalized());
    notifier_->EndEdit(index);
}

void PluginBase::MakePresetFromChunk(const std::string& name, const ByteChunk& chunk) {
    presets_.push_back({name, chunk});
}

bool PluginBase::RestorePreset(int index) {
    if (index < 0 || index >= NPresets()) {
        return false;
    }
    // Reading starts at position 0 of the chunk, and a negative result means failure.
    return UnserializeState(presets_[std::size_t(index)].chunk, 0) >= 0;
}

void PluginBase::BeginInformHostOfParamChange(int index) {
    if (notifier_ != nullptr && GetParam(index) != nullptr) {
        notifier_->BeginEdit(index);
    }
}

void PluginBase::SendParameterValueFromUI(int index, double normalized) {
    Param* param = GetParam(index);
    if (param == nullptr || !std::isfinite(normalized)) {
        return;
    }
    param->SetNormalized(normalized);
    // The hook runs even when the value is unchanged, unlike on the host path, and before the host
    // is told.
    OnParamChange(index);
    if (notifier_ != nullptr) {
        // Read back from the parameter, so the host receives the clamped and rounded value and not
        // the raw one.
        notifier_->PerformEdit(index, param->GetNormalized());
    }
}

void PluginBase::EndInformHostOfParamChange(int index) {
    if (notifier_ != nullptr && GetParam(index) != nullptr) {
        notifier_->EndEdit(index);
    }
}

void PluginBase::InformHostOfParameterDetailsChange() {
    if (notifier_ != nullptr) {
        notifier_->ParametersChanged();
    }
}

void PluginBase::DirtyParametersFromUI() {
    if (notifier_ != nullptr) {
        notifier_->SetDirty();
    }
}

void PluginBase::SetEditorSizeLimits(int minWidth, int maxWidth, int minHeight, int maxHeight) {
    config_.editorMinWidth = minWidth;
    config_.editorMaxWidth = maxWidth;
    config_.editorMinHeight = minHeight;
    config_.editorMaxHeight = maxHeight;
}

} // namespace qvf
