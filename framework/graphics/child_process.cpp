/*
 * Runs a program without a shell and collects what it prints without blocking on the pipe. Start
 * spawns it and, on request, keeps the read end of a pipe; repeated Poll calls drain that pipe and
 * reap the process, after which the exit code and output stay readable until the next Start. Kill
 * and Detach both drop the pipe and the pid, but only Kill ends and reaps the process.
 */
#include "framework/graphics/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvg {

namespace {
constexpr std::size_t kMaxOutputBytes = 1 << 16; // a path or a short answer; more is not ours
}

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, bool captureOutput, std::string* error) {
    Kill();
    output_.clear();
    ended_ = false;
    exitCode_ = -1;
    if (argv.empty() || argv[0].empty()) {
        if (error != nullptr) {
            *error = "no program";
        }
        return false;
    }
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child; the dup2 onto descriptor 1 below yields
    // a copy without that flag.
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or read would never report end of file after the
    // child exits.
    if (captureOutput) {
        close(pipeFds[1]);
    }
    if (rc != 0) {
        if (captureOutput) {
            close(pipeFds[0]);
        }
        if (error != nullptr) {
            *error = std::strerror(rc);
        }
        return false;
    }
    pid_ = pid;
    if (captureOutput) {
        outFd_ = pipeFds[0];
        fcntl(outFd_, F_SETFL, fcntl(outFd_, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void ChildProcess::ReadOutput() {
    if (outFd_ < 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(outFd_, buffer, sizeof buffer);
        if (n > 0) {
            // Past the limit the bytes are still read but dropped, so the child does not stall on
            // a full pipe. The size is tested before appending, so output_ can end up to 4095
            // bytes over.
            if (output_.size() < kMaxOutputBytes) {
                output_.append(buffer, std::size_t(n));
            }
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(outFd_);
            outFd_ = -1;
        }
        return;
    }
}

bool ChildProcess::Poll() {
    if (pid_ <= 0) {
        return true;
    }
    if (ended_) {
        return true;
    }
    ReadOutput();
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // Picks up what the child wrote between the read above and its exit.
        ReadOutput();
        ended_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (r < 0 && errno == ECHILD) {
        ended_ = true; // reaped elsewhere (a host that reaps every child)
    }
    return ended_;
}

void ChildProcess::Kill() {
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waits up to about 100 ms (50 times 2 ms) for SIGTERM to work. Once the loop has reaped
        // the child, the next waitpid returns -1 rather than 0, so SIGKILL is skipped.
        for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            usleep(2000);
        }
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (outFd_ >= 0) {
        close(outFd_);
        outFd_ = -1;
    }
    pid_ = -1;
    ended_ = false;
}

void ChildProcess::Detach() {
    if (outFd_ >= 0) {
        close(outFd_);
        outFd_ = -1;
    }
    pid_ = -1;
    ended_ = false;
}

std::string FindProgram(const std::string& name, const std::string& searchPath) {
    std::size_t start = 0;
    // With "/a:/b" start goes 0, 3, 6 and the loop ends, as 6 exceeds the size 5. Empty entries
    // are skipped, not taken as the current directory.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string dir = searchPath.substr(start, end - start);
        if (!dir.empty()) {
            const std::string path = dir + "/" + name;
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
                return path;
            }
        }
        start = end + 1;
    }
    return {};
}

std::string ProcessSearchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

} // namespace qvg
