/*
 * Runs a desktop file chooser as a child process and reports the answer through a callback, and
 * hands targets to xdg-open in child processes of their own. Show picks the first chooser program
 * found, builds its argument list, starts it and stores the callback; that stored callback is also
 * what marks the dialog as busy. A later Poll sees the process end, turns its exit code and output
 * into a result and calls back. UrlOpener keeps its running children in a list that is reaped on
 * Open, Poll and destruction.
 */
#include "framework/graphics/file_dialog.h"

#include <algorithm>

namespace qvg {

namespace {
constexpr int kMaxOpeners = 8;

// Patterns "*.json" and "*.txt" with separator " " give "*.json *.txt"; no patterns give an empty
// string.
std::string JoinPatterns(const FileFilter& f, const char* separator) {
    std::string out;
    for (const auto& p : f.patterns) {
        if (!out.empty()) {
            out += separator;
        }
        out += p;
    }
    return out;
}

// Directory "/home/a" with name "x.json" gives "/home/a/x.json". An empty name leaves "/home/a/",
// which still names the folder. The empty check must come first because back() needs at least one
// character.
std::string StartPath(const FileDialogRequest& r) {
    if (r.directory.empty()) {
        return r.fileName;
    }
    const bool slash = r.directory.back() == '/';
    return r.directory + (slash ? "" : "/") + r.fileName;
}

void Fail(const FileDialog::Done& done, const std::string& error) {
    if (done) {
        FileDialogResult result;
        result.status = FileDialogResult::Status::kFailed;
        result.error = error;
        done(result);
    }
}
} // namespace

ProcessFileDialog::ProcessFileDialog(std::string searchPath) : searchPath_(std::move(searchPath)) {}

std::vector<std::string> ProcessFileDialog::ZenityArguments(const std::string& program,
                                                            const FileDialogRequest& r) {
    std::vector<std::string> args{program, "--file-selection"};
    if (!r.title.empty()) {
        args.push_back("--title=" + r.title);
    }
    if (r.mode == FileDialogRequest::Mode::kSave) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    const std::string start = StartPath(r);
    if (!start.empty()) {
        args.push_back("--filename=" + start);
    }
    for (const auto& f : r.filters) {
        args.push_back("--file-filter=" + f.name + " | " + JoinPatterns(f, " "));
    }
    return args;
}

std::vector<std::string> ProcessFileDialog::KdialogArguments(const std::string& program,
                                                             const FileDialogRequest& r) {
    std::vector<std::string> args{program};
    if (!r.title.empty()) {
        args.push_back("--title");
        args.push_back(r.title);
    }
    args.push_back(r.mode == FileDialogRequest::Mode::kSave ? "--getsavefilename" : "--getopenfilename");
    const std::string start = StartPath(r);
    // The start path is positional and the filter follows it, so "." holds the place when there is
    // none; otherwise the filter would be read as the path.
    args.push_back(start.empty() ? "." : start);
    std::string filter;
    for (const auto& f : r.filters) {
        if (!filter.empty()) {
            filter += "\n";
        }
        // One filter per line, such as "Presets (*.json)".
        filter += f.name + " (" + JoinPatterns(f, " ") + ")";
    }
    if (!filter.empty()) {
        args.push_back(filter);
    }
    return args;
}

bool ProcessFileDialog::Show(const FileDialogRequest& request, Done done) {
    // A refused request does not reach its callback, and the open dialog keeps its own.
    if (Busy()) {
        return false;
    }
    std::vector<std::string> args;
    if (const std::string zenity = FindProgram("zenity", searchPath_); !zenity.empty()) {
        args = ZenityArguments(zenity, request);
    } else if (const std::string kdialog = FindProgram("kdialog", searchPath_); !kdialog.empty()) {
        args = KdialogArguments(kdialog, request);
    } else {
        Fail(done, kNoDialogAvailable);
        return false;
    }
    std::string error;
    if (!process_.Start(args, true, &error)) {
        Fail(done, "Cannot start the file dialog: " + error);
        return false;
    }
    // Stored only once the process runs, so a failed start leaves Busy false.
    done_ = std::move(done);
    return true;
}

void ProcessFileDialog::Poll() {
    if (!Busy() || !process_.Poll()) {
        return;
    }
    FileDialogResult result;
    std::string path = process_.Output();
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
        path.pop_back();
    }
    // Only a single non-empty line with exit code 0 is a choice; exit 0 with anything else counts
    // as cancelled, like exit 1.
    if (process_.ExitCode() == 0 && !path.empty() && path.find('\n') == std::string::npos) {
        result.status = FileDialogResult::Status::kChosen;
        result.path = path;
    } else if (process_.ExitCode() == 1 || process_.ExitCode() == 0) {
        result.status = FileDialogResult::Status::kCancelled;
    } else {
        result.status = FileDialogResult::Status::kFailed;
        result.error = "The file dialog failed";
    }
    // The member is emptied before the call, so Busy is already false and the callback may show
    // another dialog.
    Done done = std::move(done_);
    done_ = nullptr;
    done(result);
}

UrlOpener::UrlOpener(std::string searchPath) : searchPath_(std::move(searchPath)) {}

UrlOpener::~UrlOpener() {
    Poll();
    for (auto& p : running_) {
        p->Detach();
    }
}

bool UrlOpener::Open(const std::string& target) {
    // Finished openers are dropped first so that they don't count against kMaxOpeners.
    Poll();
    // The cast keeps UTF-8 bytes from 0x80 up from turning negative where char is signed, which
    // would make them look like control characters.
    if (target.empty() || target[0] == '-' ||
        std::any_of(target.begin(), target.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; })) {
        return false;
    }
    const std::string program = FindProgram("xdg-open", searchPath_);
    if (program.empty() || int(running_.size()) >= kMaxOpeners) {
        return false;
    }
    auto process = std::make_unique<ChildProcess>();
    if (!process->Start({program, target}, false, nullptr)) {
        return false;
    }
    running_.push_back(std::move(process));
    return true;
}

void UrlOpener::Poll() {
    running_.erase(std::remove_if(running_.begin(), running_.end(), [](const auto& p) { return p->Poll(); }),
                   running_.end());
}

} // namespace qvg
