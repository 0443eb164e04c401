#pragma once
// Overlay 0, the preset browser: tabs, search, grouped rows with stars and heat tiles, save,
// delete, import and export. It keeps no preset data: it reads the plug-in's "presets" status and
// sends plain-text preset messages through the bridge. UI thread.
#include <functional>
#include <memory>
#include <string>

#include "bridge/editor_bridge.h"
#include "bridge/file_purpose.h"
#include "editor/panels/preset_browser.h"
#include "framework/graphics/control.h"
#include "framework/graphics/file_dialog.h"
#include "framework/graphics/popup_menu.h"

namespace qvskia {

class PresetPanel final : public qvg::Control {
public:
    static constexpr int kTextLimit = 180;
    enum TextEntryKind : unsigned { kNoEntry = 0, kSearchEntry = 1, kSaveEntry = 2 };

    PresetPanel(const EditorBridge& bridge, const gfx::Rect& rect, std::function<void()> close,
                std::function<void(bool)> setDialogOpen);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;
    bool OnKeyDown(float x, float y, const qvg::KeyPress& key) override;
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override;
    void OnTextEntryCompletion(const std::string& text, int valIndex) override;
    void OnResize() override;
    void OnAttached() override;

    // Showing the panel again: a fresh state, the current sound selected, prompts and arming gone.
    void OnShown();
    void Refresh(bool sendRefresh);
    bool SendAction(const char* name, const std::string& payload);
    void LoadPreset(const std::string& id);
    void BeginSave();
    void RunFileDialog(bool exporting);
    // The answer of the import or export dialog.
    void OnDialogResult(bool exporting, const qvg::FileDialogResult& result);
    // Tests put their own dialog in place of zenity or kdialog.
    void SetFileDialog(std::unique_ptr<qvg::FileDialog> dialog) { dialog_ = std::move(dialog); }
    // The processor honours only a path granted through this, so each chosen path goes here first.
    void SetPathGrant(GrantChosenPath grant) { grant_ = std::move(grant); }

    PresetBrowser model;
    std::string pendingSaveName, deleteArmedId, menuTargetId, pendingImportPath;
    unsigned textEntryKind = kNoEntry;
    bool saveOverwritePending = false, importOverwritePending = false;
    float wheelAccumulator = 0, thumbGrabOffset = 0;
    bool thumbDragging = false;
    qvg::PopupMenu rowMenu;

private:
    void DragScrollTo(float y);
    void OpenTextEntry(const std::string& text);
    void DrawRow(gfx::Canvas& canvas, int i);

    EditorBridge bridge_;
    std::function<void()> close_;
    std::function<void(bool)> setDialogOpen_;
    std::unique_ptr<qvg::FileDialog> dialog_;
    GrantChosenPath grant_;
};

} // namespace qvskia
