#pragma once

namespace qvf {

// What the plug-in tells its host outside processing; the format binding implements it.
class HostNotifier {
public:
    virtual ~HostNotifier() = default;
    // UI thread: a gesture on parameter index begins, moves (normalised value) and ends.
    virtual void BeginEdit(int index) = 0;
    virtual void PerformEdit(int index, double normalized) = 0;
    virtual void EndEdit(int index) = 0;
    // The project holds unsaved changes.
    virtual void SetDirty() = 0;
    // Parameter titles, values or the latency changed.
    virtual void ParametersChanged() = 0;
    // UI thread: the editor's view wants this size in physical pixels; false when the host has no
    // view to resize or refused.
    virtual bool ResizeView(int width, int height) {
        (void)width, (void)height;
        return false;
    }
};

} // namespace qvf
