#pragma once
// The steps every panel takes around its native file dialog. UI thread.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/graphics/control.h"
#include "framework/graphics/file_dialog.h"

namespace qvskia {

using DialogFailureText = std::string (*)(const std::string& error);

// Opens the dialog unless one is open already, telling the editor first that a dialog is up.
inline bool OpenPanelDialog(qvg::FileDialog* dialog, const qvg::FileDialogRequest& request,
                            const std::function<void(bool)>& onDialogActive, qvg::FileDialog::Done done) {
    if (dialog == nullptr || dialog->Busy()) {
        return false;
    }
    if (onDialogActive) {
        onDialogActive(true);
    }
    dialog->Show(request, std::move(done));
    return true;
}

// Tells the editor that the dialog closed; a failure puts its text in `error` and redraws the
// panel. True when the user chose a path, the one answer a panel acts on.
inline bool TakeDialogPath(const qvg::FileDialogResult& result,
                           const std::function<void(bool)>& onDialogActive, qvg::Control& panel,
                           std::string& error, DialogFailureText failureText = qvg::FileDialogFailureText) {
    if (onDialogActive) {
        onDialogActive(false);
    }
    if (result.status == qvg::FileDialogResult::Status::kFailed) {
        error = failureText(result.error);
        panel.SetDirty();
        return false;
    }
    return result.status == qvg::FileDialogResult::Status::kChosen && !result.path.empty();
}

// True when the path ends in the extension (given in lower case, with its dot) in any letter case.
// The dialogs add no default extension of their own; the panels add it.
inline bool HasExtension(const std::string& path, std::string_view extension) {
    return path.size() >= extension.size() &&
           std::equal(path.end() - std::ptrdiff_t(extension.size()), path.end(), extension.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

} // namespace qvskia
