#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/child_process.h"

namespace qvg {

struct FileFilter {
    std::string name;                  // "Presets"
    std::vector<std::string> patterns; // "*.json"
};

struct FileDialogRequest {
    enum class Mode { kOpen, kSave };
    Mode mode = Mode::kOpen;
    std::string title;
    std::string directory; // where the dialog starts; empty for its own choice
    std::string fileName;  // proposed name when saving
    std::vector<FileFilter> filters;
};

struct FileDialogResult {
    enum class Status { kChosen, kCancelled, kFailed };
    Status status = Status::kCancelled;
    std::string path;
    std::string error;
};

// Open and save dialogs that never block the UI thread: Show starts the dialog and returns, the
// answer arrives through the callback from a later Poll. One dialog at a time. Editors hold a
// FileDialog by pointer so tests can put their own in its place.
class FileDialog {
public:
    using Done = std::function<void(const FileDialogResult&)>;
    virtual ~FileDialog() = default;
    // False when a dialog is already open or none could start; a failure still calls done (with
    // kFailed and its error, "no dialog available" when the system has no dialog program).
    virtual bool Show(const FileDialogRequest& request, Done done) = 0;
    // UI thread, every tick.
    virtual void Poll() {}
    virtual bool Busy() const = 0;
};

inline constexpr const char* kNoDialogAvailable = "no dialog available";

// What a panel shows the user when its dialog failed (result status kFailed).
inline std::string FileDialogFailureText(const std::string& error) {
    if (error == kNoDialogAvailable) {
        return "Cannot open the file dialog: install zenity or kdialog";
    }
    return error.empty() ? "Cannot open the file dialog" : error;
}

// The system's dialog through zenity or, without it, kdialog, run as a child process.
class ProcessFileDialog final : public FileDialog {
public:
    explicit ProcessFileDialog(std::string searchPath = ProcessSearchPath());
    bool Show(const FileDialogRequest& request, Done done) override;
    void Poll() override;
    bool Busy() const override { return done_ != nullptr; }

    static std::vector<std::string> ZenityArguments(const std::string& program, const FileDialogRequest& request);
    static std::vector<std::string> KdialogArguments(const std::string& program, const FileDialogRequest& request);

private:
    std::string searchPath_;
    ChildProcess process_;
    Done done_;
};

// Opens a web address, file or folder with the desktop's handler: xdg-open with the target as its
// one argument. Refuses empty targets, targets that begin with '-' (they would read as options)
// and targets with control characters.
class UrlOpener {
public:
    explicit UrlOpener(std::string searchPath = ProcessSearchPath());
    virtual ~UrlOpener();
    virtual bool Open(const std::string& target);
    // Reaps finished openers.
    void Poll();

private:
    std::string searchPath_;
    std::vector<std::unique_ptr<ChildProcess>> running_;
};

} // namespace qvg
